// The real window on the real socket and event-loop timers, against
// tvk_devsim's demo network on loopback: what a user sees at start-up.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_dialogs.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "tests/gui/window_on_devsim_fixture.h"
#include "tests/support/devsim_process.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

// The ten entries of the demo network in list order; the log reports the same count as found.
const QStringList kDemoListTexts{
    "Stellar Power Node 8x - v3.2",    "Net Relay Box, BOOT-LDR (v2.6)",
    "Stellar Power Node 12x - v4.1",   "Stellar Power Node v1.5, BOOT-LDR (v2.7) - Rack 3",
    "Partner Time Server - v2.3",      "orla*pdu v3.0",
    "Net Switch Box, BOOT-LDR (v2.5)", "Stellar Power Node 2X6 - v1.0",
    "Partner Relay Box - v2.2",        "Net Control Box v1.1, BOOT-LDR (v2.6)",
};

using WindowOnDevsim = WindowOnDevsimFixture;

TEST_F(WindowOnDevsim, start_up_lists_the_demo_devices_and_leaves_a_screenshot) {
  start_tool("");
  ASSERT_TRUE(idle());
  auto* list = window->findChild<QListWidget*>("ListBox1");
  ASSERT_NE(list, nullptr);
  // The list may fill after the tool is idle, so the test waits for the count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == kDemoListTexts.size(); }, kProcessWaitMs));
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
  EXPECT_EQ(shown, kDemoListTexts);
  EXPECT_TRUE(list->isEnabled());
  // The first entry is selected after the search.
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("TVK_Conf.exe v1.44  - Search network devices"));
  EXPECT_TRUE(tool->log().contains("10 devices found"));
  EXPECT_TRUE(dialogs.calls().empty()) << "no box on a clean start";

  list->setCurrentRow(3);  // the user picks the ColdFire device in boot-loader mode
  QTest::qWait(50);
  // Selecting entry 3 fills the IP field from that device.
  EXPECT_EQ(tool->board().Edit2.text, "127.0.1.31");

  QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
  EXPECT_TRUE(window->grab().save(QStringLiteral(TVK_SCREENSHOT_DIR "/main_window_demo.png"), "PNG"));
  window->close();  // writes the settings back
  // The settings file starts empty, and closing the window writes the search idle value into it.
  EXPECT_NE(read_file(folder.file("TVK_Conf.ini")).find("search idle=1000"), std::string::npos);
}

// The demo's deliberate mistakes: 01:13 and 01:19 share 127.0.1.13, a second
// device answers with the MAC 01:18 from 127.0.1.28, and 01:20 lies at
// 192.168.77.20, outside the loopback subnet.
TEST_F(WindowOnDevsim, the_demo_duplicates_are_marked_and_explained) {
  start_tool("");
  ASSERT_TRUE(idle());
  auto* list = window->findChild<QListWidget*>("ListBox1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == kDemoListTexts.size(); }, kProcessWaitMs));
  // Gives the window a turn to mark the entries.
  QTest::qWait(20);
  auto* details = window->findChild<QLabel*>("Label10");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->accessibleName(), QStringLiteral("Device warnings"));

  const std::map<int, QString> warned = {
      {2, "Warning: IP address 127.0.1.13 is also used by the device with MAC 02:00:00:00:01:19."},
      {7, "Warning: MAC 02:00:00:00:01:18 answered from 127.0.1.18 and 127.0.1.28: more than one "
          "device uses it; the list shows the first."},
      {8, "Warning: IP address 127.0.1.13 is also used by the device with MAC 02:00:00:00:01:13."},
      {9, "Warning: IP address 192.168.77.20 is outside every subnet of this workstation: its web "
          "page will not open."},
  };
  for (int i = 0; i < list->count(); ++i) {
    SCOPED_TRACE(i);
    QListWidgetItem* item = list->item(i);
    const auto w = warned.find(i);
    EXPECT_EQ(item->text(), kDemoListTexts[i]) << "the entry's text stays as it was";
    EXPECT_EQ(item->data(TYOQConf_MainForm::kWarningRole).toBool(), w != warned.end());
    EXPECT_EQ(item->icon().isNull(), false) << "marked, or a blank icon keeping the column";
    EXPECT_EQ(item->toolTip(), w != warned.end() ? w->second : QString());
    // A screen reader hears the same words as the tooltip, and nothing on an entry without a
    // warning.
    EXPECT_EQ(item->data(Qt::AccessibleDescriptionRole).toString(), item->toolTip());
  }

  // Every device answered on loopback; the details name that interface
  // first, then the warnings.
  const QString interface_line = QStringLiteral("Interface: lo");
  // Entry 0, selected after the search, has only the interface line.
  EXPECT_EQ(details->text(), interface_line) << "entry 0 has no warning";
  // Clicking a warned entry adds its warning under the interface line.
  for (const auto& [row, text] : warned) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    QTest::qWait(20);
    EXPECT_TRUE(details->isVisible()) << row;
    EXPECT_EQ(details->text(), interface_line + "\n" + text);
  }
  QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
  EXPECT_TRUE(window->grab().save(QStringLiteral(TVK_SCREENSHOT_DIR "/main_window_demo_warning.png"), "PNG"));
  // Entry 3 has no warning, so the details go back to the interface line alone.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
  QTest::qWait(20);
  EXPECT_EQ(details->text(), interface_line);
}

TEST_F(WindowOnDevsim, service_mode_shows_its_items) {
  // The settings file carries the same features value as the service commands test.
  start_tool("[Options]\r\nfeatures=32768\r\n");
  ASSERT_TRUE(idle());
  for (const char* name : {"ReadWriteIOPort1", "ReloadFirmware1", "FormarEEProm1", "ReadEEProm1",
                           "WriteEEProm1"}) {
    auto* action = window->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    EXPECT_TRUE(action->isVisible()) << name;
  }
  for (const char* name : {"CheckBox_fw", "CheckBox_ping"}) {
    auto* box = window->findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_TRUE(box->isVisible()) << name;
  }
  // Shown and also enabled once the search has ended.
  EXPECT_TRUE(window->findChild<QAction*>("ReloadFirmware1")->isEnabled());
}

// A technician changes a device's address by the pop-up menu of the entry
// under the mouse, and another device's netmask by the main menu; the next
// search shows both.
TEST_F(WindowOnDevsim, configuration_written_by_either_menu_shows_in_the_next_search) {
  start_tool("");
  ASSERT_TRUE(idle());
  auto* list = window->findChild<QListWidget*>("ListBox1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == kDemoListTexts.size(); }, kProcessWaitMs));
  auto* ip = window->findChild<QLineEdit*>("Edit2");
  auto* netmask = window->findChild<QLineEdit*>("Edit4");
  // Focus and select-all make the typed text replace the field.
  auto retype = [](QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  };
  // Counts the recorded boxes captioned "Config Saved", one per save that completed.
  auto saved_boxes = [&] {
    int n = 0;
    for (const auto& call : dialogs.calls()) n += call.caption == "Config Saved";
    return n;
  };

  // Pop-up menu of the ColdFire device in boot-loader mode (entry 3).
  const QPoint entry3 = list->visualItemRect(list->item(3)).center();
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, entry3);
  // A right click through QTest sends no context-menu event, so the signal is emitted by hand at
  // the same point.
  emit list->customContextMenuRequested(entry3);
  QMenu* popup = window->popup_menu(PopupMenu::BootLoaderContextMenu);
  ASSERT_TRUE(popup->isVisible());
  auto* save_from_popup = window->findChild<QAction*>("SaveConfig2");
  ASSERT_TRUE(save_from_popup->isEnabled());
  // The popup is hidden so the keys go to the IP field. The action stays in reach and is triggered
  // directly.
  popup->hide();
  retype(ip, "127.0.1.99");
  save_from_popup->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved_boxes() == 1; }, kProcessWaitMs));

  // Main menu for the Atmel device in boot-loader mode (entry 1).
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  // Clicking entry 1 selects the device with MAC 01:12.
  EXPECT_EQ(tool->board().Edit3.text, "02:00:00:00:01:12");
  retype(netmask, "255.255.0.0");
  window->findChild<QAction*>("SaveConfig1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved_boxes() == 2; }, kProcessWaitMs));

  // A new search of all devices. The test waits for the tool to be idle and the list to be enabled
  // again.
  window->findChild<QAction*>("AllDevices1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tool->busy() && list->isEnabled(); }, kProcessWaitMs));
  QTest::qWait(50);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
  QTest::qWait(20);  // the window shows the selection at its next turn
  // Entry 3 is still the device 01:31 after the new search, and it now reports the address typed
  // before.
  EXPECT_EQ(tool->board().Edit3.text, "02:00:00:00:01:31");
  EXPECT_EQ(ip->text(), QStringLiteral("127.0.1.99"));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  QTest::qWait(20);
  EXPECT_EQ(netmask->text(), QStringLiteral("255.255.0.0"));
}

}  // namespace
}  // namespace tvk::test
