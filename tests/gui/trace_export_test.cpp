// "Save Trace as pcap..." and "Save Support Bundle...": the items in the
// window's Options menu, and a trace file written from a real run against
// tvk_devsim on loopback, read back by tcpdump.

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/core/conf_tool.h"
#include "gui_fixture.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "tests/support/devsim_process.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

class ExportMenuItems : public MainFormFixture {};

// "Save Trace as pcap..." follows "Save Logfile", "Save Support Bundle..."
// follows it; each is read by a screen reader by its caption and reached
// from the open Options menu by its mnemonic.
TEST_F(ExportMenuItems, FollowTheLogfileWithTheirCaptionsAsAccessibleNamesAndMnemonics) {
  struct Case {
    const char* after;
    const char* item;
    QString text, accessible_name;
    Qt::Key key;
  };
  const std::vector<Case> cases{
      {"SaveLogfile1", "SaveTracePcap1", "Save Trace as &pcap...", "Save Trace as pcap...", Qt::Key_P},
      {"SaveTracePcap1", "SaveSupportBundle1", "Save Support &Bundle...", "Save Support Bundle...", Qt::Key_B},
  };
  show_window();
  auto* options = find<QMenu>("Options1");
  ASSERT_NE(options, nullptr);
  const QList<QAction*> actions = options->actions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const auto before = std::find(actions.begin(), actions.end(), find<QAction>(c.after));
    ASSERT_NE(before, actions.end());
    ASSERT_NE(before + 1, actions.end());
    QAction* item = *(before + 1);
    EXPECT_EQ(item->objectName(), QString::fromLatin1(c.item));
    EXPECT_EQ(item->text(), c.text);
    EXPECT_TRUE(item->isEnabled());

    // What a screen reader reads: the caption without the mnemonic marker.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(options);
    ASSERT_NE(menu, nullptr);
    QString name;
    for (int i = 0; i < menu->childCount(); ++i)
      if (QAccessibleInterface* child = menu->child(i); child && child->object() == item)
        name = child->text(QAccessible::Name);
    EXPECT_EQ(name, c.accessible_name);

    // By keyboard: the mnemonic in the open Options menu.
    options->popup(window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    QTest::keyClick(options, c.key);
    turn();
    EXPECT_EQ(logic.take(), std::vector<std::string>{std::string("command:") + c.item});
  }
}

// tcpdump lives in /usr/sbin, which is not on every user's PATH.
QString find_tcpdump() {
  QString path = QStandardPaths::findExecutable(QStringLiteral("tcpdump"));
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(QStringLiteral("tcpdump"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  return path;
}

TEST(TraceExportOnDevsim, TcpdumpReadsBothDirectionsOfARealSearch) {
  const QString tcpdump = find_tcpdump();
  if (tcpdump.isEmpty()) GTEST_SKIP() << "tcpdump is not installed (scripts/setup.sh installs it)";

  DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  const quint16 port = free_udp_port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(devsim.start({"--demo", "--listen", "127.0.0.1", "--port", QString::number(port)}))
      << devsim.output().toStdString();
  TempDir folder;
  QtScheduler scheduler;
  ScriptedDialogs dialogs;
  QtUdpTransport transport(loopback_endpoints(port));
  ConfTool tool(transport, scheduler, dialogs, ConfToolOptions{});
  tool.form_create();
  tool.form_show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.busy(); }, kProcessWaitMs));
  ASSERT_TRUE(tool.log().contains("10 devices found"));

  const std::string path = folder.file("trace.pcap");
  dialogs.save_paths = {path};
  tool.command(&B::SaveTracePcap1);
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
  const std::size_t count = tool.packet_capture().size();
  EXPECT_TRUE(tool.log().contains("Trace saved to " + path + ": " + std::to_string(count) + " datagrams"));

  QProcess reader;
  reader.start(tcpdump, {"-r", QString::fromStdString(path), "-nn"});
  ASSERT_TRUE(reader.waitForFinished(kProcessWaitMs));
  const QString out = QString::fromUtf8(reader.readAllStandardOutput());
  const QString err = QString::fromUtf8(reader.readAllStandardError());
  ASSERT_EQ(reader.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("link-type RAW"))) << err.toStdString();

  // "21:44:05.912078 IP 127.0.0.1.50739 > 127.0.1.16.56125: UDP, length 16":
  // from the tool's address to the device port of the "broadcast" address
  // or of a device (the demo devices have addresses 127.0.1.x), and back
  // from either.
  const QRegularExpression sent(
      QStringLiteral(R"(IP 127\.0\.0\.1\.(\d+) > 127\.0\.[01]\.\d+\.%1: UDP, length \d+$)").arg(port));
  const QRegularExpression received(
      QStringLiteral(R"(IP 127\.0\.[01]\.\d+\.%1 > [\d.]+\.(\d+): UDP, length \d+$)").arg(port));
  std::set<QString> tool_ports_sent, tool_ports_received;
  const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    if (const auto m = sent.match(line); m.hasMatch())
      tool_ports_sent.insert(m.captured(1));
    else if (const auto r = received.match(line); r.hasMatch())
      tool_ports_received.insert(r.captured(1));
    else
      ADD_FAILURE() << "unexpected line: " << line.toStdString();
  }
  EXPECT_EQ(static_cast<std::size_t>(lines.size()), count);
  EXPECT_FALSE(tool_ports_sent.empty()) << out.toStdString();
  EXPECT_FALSE(tool_ports_received.empty()) << out.toStdString();
  for (const QString& p : tool_ports_received)
    EXPECT_TRUE(tool_ports_sent.count(p)) << "replies go to a port the tool sent from: " << p.toStdString();
}

}  // namespace
}  // namespace tvk::test
