// The EEPROM and maintenance commands through ConfTool on the real socket
// and event-loop timers, against tvk_devsim's demo network on loopback, in
// service mode: what a technician does with a device in boot-loader mode.

#include <QTest>

#include <gtest/gtest.h>

#include "app/core/conf_tool.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "tests/support/devsim_process.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

class ServiceCommandsOnDevsim : public ::testing::Test {
 protected:
  void SetUp() override {
    const quint16 port = free_udp_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(devsim.start({"--demo", "--listen", "127.0.0.1", "--port", QString::number(port)}))
        << devsim.output().toStdString();
    write_file(folder.file("TVK_Conf.ini"), "[Options]\r\nfeatures=32768\r\n");
    transport = std::make_unique<QtUdpTransport>(loopback_endpoints(port));
    ConfToolOptions options;
    options.settings_path = folder.file("TVK_Conf.ini");
    tool = std::make_unique<ConfTool>(*transport, scheduler, dialogs, options);
    tool->form_create();
    tool->form_show();
    ASSERT_TRUE(idle());
  }

  bool idle() { return QTest::qWaitFor([&] { return !tool->busy(); }, kProcessWaitMs); }
  bool logged_times(const std::string& line, int times) {
    return QTest::qWaitFor(
        [&] {
          const auto& lines = tool->log().lines();
          return std::count(lines.begin(), lines.end(), line) >= times;
        },
        kProcessWaitMs);
  }
  void select(const std::string& mac_text) {
    const DeviceTable& table = tool->devices();
    for (int i = 0; i < table.device_count; ++i)
      if (table.records[static_cast<std::size_t>(i)].mac_text == mac_text) return tool->list_click(i);
    ADD_FAILURE() << mac_text << " not listed";
  }

  DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  TempDir folder;
  QtScheduler scheduler;
  ScriptedDialogs dialogs;
  std::unique_ptr<QtUdpTransport> transport;
  std::unique_ptr<ConfTool> tool;
};

TEST_F(ServiceCommandsOnDevsim, backup_restore_reset_format_branding_and_enter_firmware) {
  ASSERT_TRUE(tool->log().contains("10 devices found"));
  select("02:00:00:00:01:31");  // ColdFire in boot-loader mode, a pattern in its EEPROM
  EXPECT_TRUE(tool->board().ReadEEProm1.enabled);

  const std::string backup = folder.file("rack3.epb");
  dialogs.save_paths.push_back(backup);
  tool->command(&B::ReadEEProm1);
  ASSERT_TRUE(logged_times("save EEPROM completed", 1));
  const std::string image = read_file(backup);
  ASSERT_EQ(image.size(), 8192u);
  EXPECT_EQ(image.substr(0, 6), std::string("\x02\x00\x00\x00\x01\x31", 6));
  EXPECT_NE(image.substr(6), std::string(8186, '\xFF')) << "the pattern, not erased EEPROM";

  dialogs.open_paths.push_back(backup);
  tool->command(&B::WriteEEProm1);
  ASSERT_TRUE(logged_times("restore EEPROM completed", 1));

  // The reset saves the EEPROM first, next to the last image, named after
  // the device and the day.
  tool->set_today([] { return CalendarDate{12, 12, 2026}; });
  dialogs.choice_answers.push_back(UserDialogs::Choice::Yes);
  dialogs.answers.push_back(true);
  tool->command(&B::DeleteEEProm2);
  ASSERT_TRUE(logged_times("EEProm sucessfully deleted!", 1));
  EXPECT_FALSE(tool->board().Teeprom_splash.shown);
  const std::string dated = folder.file("eeprom-02-00-00-00-01-31-2026-12-12.epb");
  EXPECT_TRUE(tool->log().contains("EEPROM backup written to " + dated));
  EXPECT_TRUE(read_file(dated).substr(0, 8191) == image.substr(0, 8191)) << "saved before the reset";

  dialogs.choice_answers.push_back(UserDialogs::Choice::No);  // no backup first
  dialogs.answers.push_back(true);
  tool->command(&B::FormarEEProm1);
  EXPECT_TRUE(tool->board().Teeprom_splash.shown);
  ASSERT_TRUE(logged_times("EEProm sucessfully deleted!", 2));
  EXPECT_FALSE(tool->board().Teeprom_splash.shown);

  // After the format the device's EEPROM is erased; the backup brings the
  // pattern back, and a second backup reads it again.
  dialogs.open_paths.push_back(backup);
  tool->command(&B::WriteEEProm1);
  ASSERT_TRUE(logged_times("restore EEPROM completed", 2));
  const std::string again = folder.file("again.epb");
  dialogs.save_paths.push_back(again);
  tool->command(&B::ReadEEProm1);
  ASSERT_TRUE(logged_times("save EEPROM completed", 3));  // the backup before the reset was the second
  EXPECT_EQ(read_file(again).substr(0, 8191), image.substr(0, 8191));

  // A boot loader that starts its firmware says nothing.
  const std::size_t lines = tool->log().lines().size();
  tool->command(&B::EnterFirmware1);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tool->log().lines().size(), lines);

  // A boot loader without firmware stays and says so; the same device is
  // then branded with a cookie.
  select("02:00:00:00:01:16");
  tool->command(&B::EnterFirmware1);
  ASSERT_TRUE(logged_times("Error - Cannot enter Firmware (checksum failed)", 1));
  const std::string cookie = folder.file("cookie.bin");
  write_file(cookie, std::string("\x02\x00\x00\x00\x02\x16", 6));
  dialogs.open_paths.push_back(cookie);
  tool->command(&B::MACAddress1);
  ASSERT_TRUE(logged_times("Mac Address branded!", 1));

  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
}

}  // namespace
}  // namespace tvk::test
