/*
 * Runs the whole tool through ToolFixture to check the shell around the device work: how the
 * features setting shows service menu items and logs unhandled datagrams, the start-up and about
 * texts, which settings section gives the search time, what closing writes back to the settings
 * file, saving the log, that every menu item has a handler, and which catalogue commands offer a
 * backup first. Each test writes its settings file before start(), and every start() builds a new
 * tool from that file and the fixture's virtual network and clock.
 */
#include <gtest/gtest.h>

#include "app/shell/about_text.h"
#include "app/shell/app_settings.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/fake_transport.h"

namespace tvk::test {
namespace {

using Shell = ToolFixture;

using B = ControlBoard;
// Service menu items that appear and disappear together, decided by the features value; the first
// test checks the visibility of each one.
const ControlId kServiceItems[] = {&B::ReadWriteIOPort1, &B::P341,          &B::ReloadFirmware1,
                                   &B::CheckBox_fw,      &B::CheckBox_ping, &B::MACAddress1,
                                   &B::FormarEEProm1,    &B::ReadEEProm1,   &B::WriteEEProm1};

TEST_F(Shell, feature_mask_reveals_service_items_and_logs_unhandled_datagrams) {
  // In the cases, 32768 shows the service items, 16384 makes an unhandled datagram reach the log,
  // -1 does both and 0 does neither.
  struct Case { const char* features; bool service; bool unhandled_logged; };
  const std::vector<Case> cases = {
      {"0", false, false}, {"32768", true, false}, {"16384", false, true}, {"-1", true, true}};
  add(device(4, 49, false, 49));  // its name query keeps the socket open after the search
  // Each case writes new settings and calls start_and_search(), which replaces the previous tool
  // with a new one.
  for (const auto& c : cases) {
    write_settings(std::string("[Options]\nfeatures=") + c.features + "\n");
    start_and_search();
    for (ControlId item : kServiceItems)
      EXPECT_EQ((board().*item).visible, c.service) << c.features << " " << control_name(item);
    EXPECT_EQ(board().ReloadFirmware1.enabled, c.service) << c.features;
    // A SaveConfig datagram from a MAC that no simulated device has; it is logged as unhandled
    // only when the features value asks for it.
    network.inject(make_datagram(4, cmd::SaveConfig, Mac{2, 0, 0, 0, 0, 0x77}, {0}));
    // Lets the injected datagram be delivered and handled before the log is checked.
    clock.advance(5);
    EXPECT_EQ(logged("unhandled Datagramm 2..."), c.unhandled_logged) << c.features;
  }
}

TEST_F(Shell, start_up_texts) {
  start();
  EXPECT_EQ(board().application_title, "TVK_Conf.exe v1.44");
  // The host line in Label7 must start with "Host OS: " and must also be the first log line.
  EXPECT_EQ(board().Label7.text.rfind("Host OS: ", 0), 0u);
  EXPECT_EQ(log()[0], board().Label7.text);
  tool->command(&ControlBoard::About1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "YOQ Conf");
  EXPECT_EQ(dialogs.boxes[0].text, "TVK_Conf.exe \r\nv1.44 2007/11/16 13:08:08\r\n");
  // The about box has no owner, so the window stays usable while it is open.
  EXPECT_EQ(dialogs.boxes[0].owner, BoxOwner::None) << "the about box leaves the window usable";
  tool->command(&ControlBoard::VendorWeb1);
  tool->command(&ControlBoard::TVKConfexeFAQ1);
  EXPECT_EQ(dialogs.opened, (std::vector<std::string>{std::string(kMakerHomePage), std::string(kFaqPage)}));
}

// The search idle of 50 under [Options] is ignored; with 3000 from [Timeouts], the single device
// is not reported at 2900 but is reported by 3100.
TEST_F(Shell, search_time_comes_from_the_timeouts_section_only) {
  add(device(4, 4, false, 1));
  write_settings("[Options]\nsearch idle=50\n[Timeouts]\nsearch idle=3000\n");
  start();
  clock.advance(2900);
  EXPECT_FALSE(logged("1 devices found"));
  clock.advance(200);
  EXPECT_TRUE(logged("1 devices found"));
  // Closing the window writes the search time it used back to the settings file.
  tool->form_close();
  EXPECT_EQ(load_settings(settings_path()).search_idle_ms, 3000u);
}

TEST_F(Shell, closing_writes_back_trace_pacing_and_search_time_and_keeps_the_rest) {
  // Settings with CRLF line ends, a comment line and an unknown key; after Debug1 switches the
  // trace off, closing must store udp trace=0 and a search idle of 1000 (none was given) and keep
  // the other lines word for word.
  write_settings("; my notes\r\n[Options]\r\nudp trace=1\r\nfeatures=32768\r\nmine=7\r\n");
  start_and_search();
  tool->command(&ControlBoard::Debug1);  // switch the trace off
  tool->form_close();
  const std::string text = read_file(settings_path());
  EXPECT_NE(text.find("; my notes\r\n"), std::string::npos);
  EXPECT_NE(text.find("features=32768\r\n"), std::string::npos);
  EXPECT_NE(text.find("mine=7\r\n"), std::string::npos);
  const AppSettings again = load_settings(settings_path());
  EXPECT_FALSE(again.udp_trace);
  EXPECT_EQ(again.feature_mask, 32768u);
  EXPECT_EQ(again.search_idle_ms, 1000u);
}

TEST_F(Shell, save_logfile_writes_crlf_lines_and_remembers_the_name) {
  add(device(4, 4, false, 1));
  start_and_search();
  const std::string path = folder.file("log.txt");
  // The scripted dialog answers the first save with path and the second with a cancel.
  dialogs.save_paths = {path, std::nullopt};
  command(&ControlBoard::SaveLogfile1);
  std::string expected;
  // The file must hold every log line followed by CRLF, the last line included.
  for (const auto& line : log()) expected += line + "\r\n";
  EXPECT_EQ(read_file(path), expected);
  command(&ControlBoard::SaveLogfile1);  // cancelled: nothing happens
  ASSERT_EQ(dialogs.save_requests.size(), 2u);
  EXPECT_EQ(dialogs.save_requests[0].default_name, "logfile");
  EXPECT_EQ(dialogs.save_requests[0].pattern, "*.txt");
  EXPECT_EQ(dialogs.save_requests[0].default_extension, "txt");
  // The second dialog offers the name chosen in the first one.
  EXPECT_EQ(dialogs.save_requests[1].default_name, path);
  EXPECT_TRUE(dialogs.boxes.empty());

  // A path inside a folder that does not exist makes the write fail, which must show one box
  // captioned ERROR.
  dialogs.save_paths = {folder.file("no/such/folder/log.txt")};
  command(&ControlBoard::SaveLogfile1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
}

TEST_F(Shell, every_menu_item_of_both_programs_has_a_handler) {
  for (const Profile* program : {&tvk_conf_profile(), &yoq_conf_profile()}) {
    profile = program;
    start();
    for (const MenuEntry& e : *program->menus) {
      // Submenus, separators and entries without an item are not commands, so they are skipped.
      if (!e.item || e.kind == MenuEntry::Kind::Submenu || e.kind == MenuEntry::Kind::Separator) continue;
      EXPECT_TRUE(tool->handles(e.item)) << program->program_file_name << ": " << e.caption;
    }
  }
}

TEST_F(Shell, the_catalogues_harmful_commands_and_only_they_offer_a_backup_first) {
  add(device(4, 49, true, 1));
  start_and_search();
  // An image the device takes: the update offers the backup once it has one.
  const std::string image = folder.file("fw.bin");
  // A 700-byte image with a fixed block written at offset 16; the comment above says the device
  // accepts it.
  std::string bytes(700, 'f');
  const std::string block = {'\x15', '\x08', '\x11', '\x47', 0, 0, 0, 0, 49, 2, 5};
  bytes.replace(16, block.size(), block);
  write_file(image, bytes);
  for (const MenuEntry& e : *profile->menus) {
    if (!e.operation) continue;
    // The command is confirmed (Yes to its question, the image for the
    // update), and the offer is cancelled, which sends nothing.
    dialogs.reset();
    // Cancel answers every choice dialog, including the backup offer, and the single true answers
    // the command's own question.
    dialogs.every_choice = UserDialogs::Choice::Cancel;
    dialogs.answers.push_back(true);
    if (e.operation == OperationKind::FirmwareUpdate) dialogs.open_paths.push_back(image);
    tool->command(e.item);
    clock.run_due();
    // A choice dialog having been shown is what counts as the backup being offered.
    const bool offered = !dialogs.choices.empty();
    EXPECT_EQ(offered, is_harmful(*e.operation)) << e.caption;
    // Remaining questions get No and remaining file dialogs are cancelled, then the clock moves
    // 5000 ahead before the next entry is tried.
    while (dialogs.answer_question(false)) {
    }
    while (dialogs.answer_file(std::nullopt)) {
    }
    clock.advance(5000);
  }
}

}  // namespace
}  // namespace tvk::test
