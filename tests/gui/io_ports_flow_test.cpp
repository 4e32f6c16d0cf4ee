// The IO-port dialog and the diagnostic commands as a technician uses them:
// the real window on the real logic in service mode, first on the in-memory
// network of demo devices (virtual time), then on the real socket against
// tvk_devsim's demo network on loopback.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/log_view.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_dialogs.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "recording_logic.h"
#include "sim/demo_network.h"
#include "sim/virtual_network.h"
#include "tests/gui/window_on_devsim_fixture.h"
#include "tests/support/devsim_process.h"
#include "tests/support/temp_dir.h"

#ifndef TVK_SCREENSHOT_DIR
// Screenshots go to this folder unless the build defines another one, and save_screenshot creates
// the folder on demand.
#define TVK_SCREENSHOT_DIR "screenshots"
#endif

namespace tvk::test {
namespace {

// The tool reads this text as its settings file at start-up, so each virtual-time test runs the
// tool in service mode, where the diagnostic commands appear.
constexpr const char* kServiceMode = "[Options]\nfeatures=32768\n";
// The demo network's Atmel device in boot-loader mode.
constexpr Mac kNetRelayBox{0x02, 0x00, 0x00, 0x00, 0x01, 0x12};
// The exact text the device list shows for that device. row_of compares whole item texts, so a
// change in the version or mode part stops the lookup from finding it.
constexpr const char* kNetRelayBoxText = "Net Relay Box, BOOT-LDR (v2.6)";

// Returns the first row whose text equals text exactly, or -1 when no row does. Callers assert or
// wait for a row that is not negative before they use it.
int row_of(QListWidget* list, const char* text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == QLatin1String(text)) return i;
  return -1;
}

// Reads the eight bit boxes back as a byte by bit index, not by position on screen: boxes 0, 2, 5
// and 7 checked give 0xA5. It therefore works for either BitOrder.
int shown_bits(TForm1* dialog) {
  int value = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (dialog->bit_box(bit)->isChecked()) value |= 1 << bit;
  return value;
}

// Saves a PNG of how the widget looks now. A failed save is recorded as a non-fatal failure, so
// the test still runs to its end.
void save_screenshot(QWidget* widget, const char* file) {
  QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
  EXPECT_TRUE(widget->grab().save(QStringLiteral(TVK_SCREENSHOT_DIR "/") + QLatin1String(file), "PNG"));
}

// ------------------------------------------------------------ virtual time

class IoPortsOnConfTool : public ::testing::Test {
 protected:
  // Builds the whole program on virtual time. Every demo device joins the in-memory network, the
  // service-mode settings go into a temporary folder, and dialogs only record. The window needs
  // the tool's board, log and menus, so it comes after the tool. form_create runs once the window
  // exists, and the IO dialog is attached before show. run_for(2000) moves time on so the devices
  // are listed before any test selects one.
  void SetUp() override {
    for (const sim::SimDevice& d : sim::demo_devices()) network.add_device(d, 1);
    write_file(folder.file("TVK_Conf.ini"), kServiceMode);
    // Record-only dialogs show no message box and keep each call in calls(). The tests expect that
    // list to stay empty.
    dialogs.set_record_only(true);
    ConfToolOptions options;
    options.settings_path = folder.file("TVK_Conf.ini");
    tool = std::make_unique<ConfTool>(network, scheduler, dialogs, options);
    logic = std::make_unique<ConfToolLogic>(*tool);
    window = std::make_unique<TYOQConf_MainForm>(tool->board(), tool->log(), *logic, *tool->profile().menus);
    tool->form_create();
    io_ports = new TForm1(*logic, window.get());
    window->attach(io_ports, new Teeprom_splash(window.get()));
    window->show();
    run_for(2000);
  }
  // The window goes first, while the tool and the logic it refers to still exist.
  void TearDown() override { window.reset(); }

  // Moves virtual time by ms and runs posted Qt events. It then forces the log view to write its
  // pending lines, so log_shows sees them without waiting for the view's flush interval.
  void run_for(std::uint64_t ms) {
    scheduler.advance(ms);
    QCoreApplication::processEvents();
    window->log_view()->flush_now();
  }
  // Selects the device with a real mouse click, so the choice travels through the list's own
  // signals. An ASSERT failure here ends only this helper, and gtest still marks the test as
  // failed.
  void select_net_relay_box() {
    auto* list = window->findChild<QListWidget*>("ListBox1");
    const int row = row_of(list, kNetRelayBoxText);
    ASSERT_GE(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    run_for(10);
  }
  // Returns null when no action has that object name.
  QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }
  bool log_shows(const char* line) { return window->log_view()->toPlainText().contains(QLatin1String(line)); }

  // Declared before network, which keeps it from its initializer, so this order of members must
  // stay.
  VirtualScheduler scheduler;
  sim::VirtualNetwork network{scheduler};
  TempDir folder;
  QtDialogs dialogs;
  std::unique_ptr<ConfTool> tool;
  std::unique_ptr<ConfToolLogic> logic;
  std::unique_ptr<TYOQConf_MainForm> window;
  TForm1* io_ports = nullptr;
};

// The latch is preset to 0xA5 so the read has a known value. Pressing 4 flips bit 4: 0xA5 ^ 0x10 =
// 0xB5. With Auto-Write ticked, that change reaches the device as one WriteIoPort.
TEST_F(IoPortsOnConfTool, read_a_port_then_flip_bit_4_by_key_with_auto_write) {
  sim::SimDevice* relay = network.find_device(kNetRelayBox);
  ASSERT_NE(relay, nullptr);
  relay->io_port(2).latch = 0xA5;
  select_net_relay_box();

  QAction* open = action("ReadWriteIOPort1");
  ASSERT_TRUE(open->isVisible() && open->isEnabled());
  open->trigger();
  run_for(0);
  ASSERT_TRUE(io_ports->isVisible());

  // P2 by keyboard, then "&Read" by mouse.
  io_ports->port_box()->setFocus();
  // Two Down presses are expected to land on P2. The board's combo text is checked to show that
  // the keyboard choice reached the model.
  QTest::keyClick(io_ports->port_box(), Qt::Key_Down);
  QTest::keyClick(io_ports->port_box(), Qt::Key_Down);
  EXPECT_EQ(tool->board().TForm1.ComboBox1.text, "P2");
  QTest::mouseClick(io_ports->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  run_for(10);
  EXPECT_EQ(shown_bits(io_ports), 0xA5);

  // The click lands 6 px from the left at mid-height, on the check indicator.
  QTest::mouseClick(io_ports->auto_write_box(), Qt::LeftButton, {}, QPoint(6, io_ports->auto_write_box()->height() / 2));
  run_for(10);
  // Two reads in total: the one from the Read button and the one that ticking Auto-Write sends at
  // once.
  EXPECT_EQ(relay->requests_of(cmd::ReadIoPort), 2) << "ticking Auto-Write reads at once";
  QTest::keyClick(io_ports->port_box(), Qt::Key_4);
  run_for(10);
  EXPECT_EQ(relay->io_port(2).latch, 0xB5);
  EXPECT_EQ(relay->requests_of(cmd::WriteIoPort), 1);
  EXPECT_EQ(shown_bits(io_ports), 0xB5);
  EXPECT_TRUE(log_shows("write_io port(2) value(B5)"));
  EXPECT_TRUE(dialogs.calls().empty());
  save_screenshot(io_ports, "io_ports_dialog_read.png");

  // "&Close" keeps what the dialog shows for the next time.
  QTest::mouseClick(io_ports->findChild<QPushButton*>("Button3"), Qt::LeftButton);
  // run_for(0) only runs the posted events, without moving time.
  run_for(0);
  EXPECT_FALSE(io_ports->isVisible());
  open->trigger();
  run_for(0);
  EXPECT_TRUE(io_ports->isVisible());
  EXPECT_EQ(io_ports->port_box()->currentText(), QStringLiteral("P2"));
  EXPECT_TRUE(io_ports->auto_write_box()->isChecked());
  EXPECT_EQ(shown_bits(io_ports), 0xB5);
}

TEST_F(IoPortsOnConfTool, function_keys_switch_and_walk_the_network_chip) {
  sim::SimDevice* relay = network.find_device(kNetRelayBox);
  select_net_relay_box();
  QApplication::setActiveWindow(window.get());
  // The function keys act on the active main window, so the test waits until it is active before
  // sending keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QWidget* focus = window->findChild<QListWidget*>("ListBox1");
  focus->setFocus();

  // From an F1 write of 0xFF, F2 clears bit 4 (0xEF) and F3's first step gives 0xF7, bit 3 clear.
  // Port 1 is expected to stay at 0xFF throughout.
  QTest::keyClick(focus, Qt::Key_F1);  // "OFF"
  run_for(10);
  EXPECT_EQ(relay->io_port(3).latch, 0xFF);
  EXPECT_TRUE(log_shows("write_io port(3) value(FF)"));
  QTest::keyClick(focus, Qt::Key_F2);  // "ON"
  run_for(10);
  EXPECT_EQ(relay->io_port(3).latch, 0xEF);
  QTest::keyClick(focus, Qt::Key_F3);  // "Toggle 8x", step 1
  run_for(10);
  EXPECT_EQ(relay->io_port(3).latch, 0xF7);
  EXPECT_EQ(relay->io_port(1).latch, 0xFF);
  EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(IoPortsOnConfTool, endless_ping_moves_the_progress_bar_until_unchecked) {
  select_net_relay_box();
  auto* endless = window->findChild<QCheckBox*>("CheckBox_ping");
  ASSERT_TRUE(endless->isVisible());
  QTest::mouseClick(endless, Qt::LeftButton, {}, QPoint(6, endless->height() / 2));
  action("YOQping1")->trigger();
  // In 101 ms of virtual time the endless ping must already move the bar past 10 of its 500.
  run_for(101);
  auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
  EXPECT_EQ(bar->maximum(), 500);
  EXPECT_GT(bar->value(), 10);

  // Unticking ends the loop. After 100 ms the bar must stay put for another 2000 ms, the tool must
  // no longer be busy, and no timeout may appear in the log.
  QTest::mouseClick(endless, Qt::LeftButton, {}, QPoint(6, endless->height() / 2));
  run_for(100);
  const int stopped = bar->value();
  run_for(2000);
  EXPECT_EQ(bar->value(), stopped);
  EXPECT_FALSE(tool->busy());
  EXPECT_FALSE(log_shows("'tvk ping' caused Timeout"));
}

// ------------------------------------------------------------ the dialog alone

TEST(IoPortsDialogLayout, the_older_program_puts_bit_0_on_the_left) {
  RecordingLogic logic;
  // With ZeroOnTheLeft each box stands to the right of the box for the bit below it. The Key_6
  // check that follows shows the box for bit 6 is still recorded under the name CheckBox7.
  TForm1 dialog{logic, nullptr, TForm1::BitOrder::ZeroOnTheLeft};
  dialog.show();
  for (int bit = 1; bit < 8; ++bit) EXPECT_GT(dialog.bit_box(bit)->x(), dialog.bit_box(bit - 1)->x()) << bit;
  // The boxes still stand for their bits.
  QTest::keyClick(&dialog, Qt::Key_6);
  EXPECT_EQ(logic.take(), (std::vector<std::string>{"check:TForm1.CheckBox7=1", "command:TForm1.CheckBox7"}));
  dialog.hide();
}

TEST(IoPortsDialogLayout, every_control_has_a_name_for_assistive_tools_and_a_key) {
  RecordingLogic logic;
  TForm1 dialog{logic};
  dialog.show();
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    // Only visible widgets that can take focus are checked, since a keyboard or screen-reader user
    // can reach only those.
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
  }
  // Alt+R, Alt+W and Alt+C press the buttons.
  const std::pair<Qt::Key, const char*> mnemonics[] = {
      {Qt::Key_R, "command:TForm1.Button1"}, {Qt::Key_W, "command:TForm1.Button2"}, {Qt::Key_C, "command:TForm1.Button3"}};
  for (const auto& [key, expected] : mnemonics) {
    // Each round shows and activates the dialog again, so the Alt key finds focus inside it.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, Qt::AltModifier);
    // A mnemonic presses its button visibly: the click follows a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logic.calls.empty(); }, 1000)) << expected;
    EXPECT_EQ(logic.take(), std::vector<std::string>{expected});
  }
  dialog.hide();
}

// ------------------------------------------------------------ real socket

class IoPortsOnDevsim : public WindowOnDevsimFixture {
 protected:
  // Starts the real tool with service-mode settings, talking to the simulator process over a
  // loopback socket.
  void SetUp() override { start_tool(kServiceMode); }

  bool log_has(const std::string& line) { return tool->log().contains(line); }
};

TEST_F(IoPortsOnDevsim, a_technician_reads_a_port_switches_the_chip_and_pings) {
  ASSERT_TRUE(idle());
  auto* list = window->findChild<QListWidget*>("ListBox1");
  // Real devices answer on their own timing, so the test waits for the row instead of assuming the
  // search is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row_of(list, kNetRelayBoxText) >= 0; }, kProcessWaitMs));
  // setCurrentRow selects the device without a click, and the short wait lets the selection's
  // handlers run.
  list->setCurrentRow(row_of(list, kNetRelayBoxText));
  QTest::qWait(20);

  window->findChild<QAction*>("ReadWriteIOPort1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return io_ports->isVisible(); }, kProcessWaitMs));
  // A box is checked before the read, so the later 0xFF check proves the read rewrote every box
  // from the port.
  io_ports->bit_box(3)->click();  // a box the read must clear or keep as the port says
  QTest::mouseClick(io_ports->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown_bits(io_ports) == 0xFF; }, 2000)) << "P0 after reset";

  // The action named ON1 carries the "OFF" command here. Its object name is used as it stands.
  window->findChild<QAction*>("ON1")->trigger();  // "OFF"
  ASSERT_TRUE(idle());
  EXPECT_TRUE(log_has("write_io port(3) value(FF)"));

  auto* endless = window->findChild<QCheckBox*>("CheckBox_ping");
  endless->click();
  window->findChild<QAction*>("YOQping1")->trigger();
  auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
  // The bar must move in real time while the endless ping is ticked. It is then unticked, and the
  // value after the tool is idle must hold for 300 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 20; }, kProcessWaitMs));
  EXPECT_EQ(bar->maximum(), 500);
  endless->click();
  ASSERT_TRUE(idle());
  const int stopped = bar->value();
  QTest::qWait(300);
  EXPECT_EQ(bar->value(), stopped) << "the loop ended with the reply after unchecking";

  EXPECT_TRUE(dialogs.calls().empty()) << "no box: every request was answered";
  EXPECT_FALSE(log_has("'tvk ping' caused Timeout, resending ping..."));
  save_screenshot(window.get(), "io_ports_on_devsim_main_window.png");
  save_screenshot(io_ports, "io_ports_on_devsim_dialog.png");
}

}  // namespace
}  // namespace tvk::test
