// The window on the real logic: a first search in an in-memory network of
// simulated devices, driven by virtual time. Catches names that the logic
// and the window spell differently, and state the window would lose.

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/log_view.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_dialogs.h"
#include "sim/demo_network.h"
#include "sim/virtual_network.h"

namespace tvk::test {
namespace {

// Puts the window on a real ConfTool over an in-memory network whose time only moves when a test
// advances the virtual scheduler.
class WindowOnConfTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const sim::SimDevice& d : sim::demo_devices()) network.add_device(d, 1);
    // Dialogs are recorded, not shown, so no box waits for a user.
    dialogs.set_record_only(true);
    window = std::make_unique<TYOQConf_MainForm>(tool.board(), tool.log(), logic, *tool.profile().menus);
    tool.form_create();
    // Both widgets have the window as their Qt parent, which deletes them, so the raw pointers
    // need no delete.
    io_ports = new TForm1(logic, window.get());
    splash = new Teeprom_splash(window.get());
    window->attach(io_ports, splash);
  }
  // Destroying the window here also destroys the I/O ports form and the splash it parents.
  void TearDown() override { window.reset(); }

  // Every demo device is listed but the second one with the MAC 01:18.
  int listed_devices() const { return static_cast<int>(network.device_count()) - 1; }

  // The log view is flushed on each turn, so its text matches the log at once.
  void turn() {
    QCoreApplication::processEvents();
    window->log_view()->flush_now();
  }
  // Lets virtual time pass, then one turn of the real event loop.
  void run_for(std::uint64_t ms) {
    scheduler.advance(ms);
    turn();
  }
  template <typename T>
  T* find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }

  VirtualScheduler scheduler;
  sim::VirtualNetwork network{scheduler};
  QtDialogs dialogs;
  ConfTool tool{network, scheduler, dialogs, {}};
  ConfToolLogic logic{tool};
  std::unique_ptr<TYOQConf_MainForm> window;
  TForm1* io_ports = nullptr;
  Teeprom_splash* splash = nullptr;
};

TEST_F(WindowOnConfTool, EveryControlOfTheBoardHasAWidgetOrAnAction) {
  window->show();
  // 2000 virtual ms is enough here for the first search to end; the non-empty list check depends
  // on it.
  run_for(2000);
  ASSERT_FALSE(tool.board().ListBox1.items.empty());
  for (const NamedControl& c : main_form_controls()) {
    SCOPED_TRACE(std::string(c.name));
    // A control may be mirrored by an action instead of a widget; either one must carry the
    // control's name.
    QObject* mirror = window->widget_for(c.id);
    if (!mirror) mirror = window->action_for(c.id);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->objectName().toStdString(), c.name);
  }
  for (const NamedIoControl& c : io_ports_controls()) {
    SCOPED_TRACE(std::string(c.name));
    ASSERT_NE(window->widget_for(c.id), nullptr);
  }
}

TEST_F(WindowOnConfTool, FirstSearchShowsTheDevicesTheCaptionAndTheLog) {
  window->show();
  turn();
  // No virtual time has passed yet, so the search is still running: the caption says so and the
  // list is off.
  EXPECT_TRUE(window->windowTitle().startsWith(QLatin1String("Searching")));
  EXPECT_FALSE(find<QListWidget>("ListBox1")->isEnabled());

  run_for(2000);
  auto* list = find<QListWidget>("ListBox1");
  // One less than the network holds, because the second device with MAC 01:18 is not listed.
  ASSERT_EQ(list->count(), listed_devices());
  for (int i = 0; i < list->count(); ++i)
    EXPECT_EQ(list->item(i)->text().toStdString(), tool.board().ListBox1.items[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->currentRow(), tool.board().ListBox1.item_index);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("TVK_Conf.exe v1.44  - Search network devices"));

  QStringList lines;
  for (const std::string& l : tool.log().lines()) lines << QString::fromStdString(l);
  // The log view shows the log's lines joined by newlines; this works because turn flushes the
  // view.
  EXPECT_EQ(window->log_view()->toPlainText(), lines.join(QLatin1Char('\n')));
  EXPECT_TRUE(tool.log().contains(std::to_string(listed_devices()) + " devices found"));

  EXPECT_FALSE(io_ports->isVisible());
  EXPECT_FALSE(splash->isVisible());
}

TEST_F(WindowOnConfTool, ClickingABootLoaderDeviceFillsTheGroupAndEnablesProgramDevice) {
  window->show();
  run_for(2000);
  auto* list = find<QListWidget>("ListBox1");
  int boot_loader_row = -1;
  // Takes the last row that shows BOOT-LDR.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().contains(QLatin1String("BOOT-LDR"))) boot_loader_row = i;
  ASSERT_GE(boot_loader_row, 0) << "the demo network has devices in boot-loader mode";

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(boot_loader_row)).center());
  run_for(10);
  EXPECT_EQ(list->currentRow(), boot_loader_row);
  EXPECT_TRUE(find<QGroupBox>("GroupBox1")->isEnabled());
  EXPECT_TRUE(find<QMenu>("ProgramDevice1")->menuAction()->isEnabled());
  EXPECT_EQ(find<QLineEdit>("Edit2")->text().toStdString(), tool.board().Edit2.text);
  EXPECT_FALSE(find<QLineEdit>("Edit2")->text().isEmpty());
  // A MAC written as six pairs has five colons.
  EXPECT_EQ(find<QLineEdit>("Edit3")->text().count(QLatin1Char(':')), 5);

  // What the user types stays, and the logic sees it.
  auto* ip = find<QLineEdit>("Edit2");
  // Selecting the text first makes the typing replace it.
  ip->selectAll();
  QTest::keyClicks(ip, "10.1.2.3");
  run_for(10);
  EXPECT_EQ(ip->text(), QStringLiteral("10.1.2.3"));
  EXPECT_EQ(tool.board().Edit2.text, "10.1.2.3");

  // A radio button chosen by the user stays chosen after the next sync.
  auto* manual = find<QRadioButton>("RadioButton2");
  auto* auto_neg = find<QRadioButton>("RadioButton1");
  // Only if auto-negotiation can be chosen. The test clicks whichever button is not checked, 6
  // pixels from the left edge at mid height, and checks that the click survives the sync.
  if (auto_neg->isEnabled()) {
    QRadioButton* other = auto_neg->isChecked() ? manual : auto_neg;
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(6, other->height() / 2));
    run_for(10);
    EXPECT_TRUE(other->isChecked());
    EXPECT_TRUE(other == manual ? tool.board().RadioButton2.checked : tool.board().RadioButton1.checked);
  }
}

}  // namespace
}  // namespace tvk::test
