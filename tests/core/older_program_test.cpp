// The older program YOQ_Conf: the same core with its own profile.

#include <gtest/gtest.h>

#include "discovery/device_name_request.h"
#include "discovery/record_rules.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/fake_transport.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

class OlderProgram : public ToolFixture {
 protected:
  // The constructor runs before the test body, so start and start_and_search already use this
  // profile.
  OlderProgram() { profile = &yoq_conf_profile(); }
};

// The word must follow exactly one dash or slash, in any case; a bare word, a double dash, or an
// extra or missing letter is refused.
TEST(OlderProgramArguments, service_mode_word_in_any_case_after_a_dash_or_slash) {
  struct Case { const char* argument; bool service; };
  const std::vector<Case> cases = {
      {"-quild", true}, {"/QUILD", true}, {"/Quild", true}, {"quild", false},
      {"--quild", false}, {"-quilds", false}, {"-quil", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_service_mode_argument(c.argument), c.service) << c.argument;
}

// The minor version is padded to two digits (5 gives "05"), and a boot loader gets a prefix. The
// list text adds the variant count as "8x", the version, and the device name, which the third case
// leaves out.
TEST(OlderRecords, version_and_list_texts) {
  EXPECT_EQ(older_version_text(1, 5, false), "v1.05");
  EXPECT_EQ(older_version_text(1, 2, true), "Boot-LDR v1.02");
  EXPECT_EQ(older_version_text(3, 12, false), "v3.12");
  TTVKDevice power;
  power.product_id = 1;
  power.variant_count = 8;
  power.fw_version_text = "v1.05";
  EXPECT_EQ(older_list_text(power), "Stellar Power Node 8x, v1.05");
  power.device_name = "Rack 3";
  EXPECT_EQ(older_list_text(power), "Stellar Power Node 8x, v1.05, Rack 3");
  power.device_name = "StellarPowerNode";
  EXPECT_EQ(older_list_text(power), "Stellar Power Node 8x, v1.05");
  TTVKDevice boot;
  boot.product_id = 189;
  boot.fw_version_text = "Boot-LDR v1.02";
  EXPECT_EQ(older_list_text(boot), "Varno BootLoader, Boot-LDR v1.02");
  EXPECT_EQ(older_product_name(49), "unkown");
}

TEST_F(OlderProgram, start_up_search_and_texts) {
  auto p = device(2, 1, false, 1);
  p.variant_count = 8;
  p.fw_major = 1;
  p.fw_minor = 5;
  add(p);
  auto q = device(3, 189, true, 2);
  q.bl_major = 1;
  q.bl_minor = 2;
  add(q);
  // Product 49 here answers only version 4, which this program never asks, so it stays unlisted.
  add(device(4, 49, false, 3));  // answers only in version 4: never listed
  write_settings("[Options]\nfeatures=32768\n");
  start();
  EXPECT_EQ(board().application_title, "Mivolo_conf.exe");
  EXPECT_EQ(log(), std::vector<std::string>{"Mivolo_conf.exe searching devices, please wait..."});
  // Both search requests leave within the first millisecond.
  clock.advance(1);
  ASSERT_EQ(network.sent().size(), 2u) << "versions 2 and 3 at once, no version 4";
  EXPECT_EQ(network.sent()[0].bytes[3], 2);
  EXPECT_EQ(network.sent()[1].bytes[3], 3);
  finish_search();
  EXPECT_EQ(items(), (std::vector<std::string>{"Stellar Power Node 8x, v1.05", "Varno BootLoader, Boot-LDR v1.02"}));
  EXPECT_EQ(board().caption, "Mivolo_conf.exe - Search network devices");
  EXPECT_EQ(board().Label8.text, "TVK Protocoll Version: 2");
  EXPECT_EQ(board().Label9.text, "Product Version: 1.5");
  // The settings file exists but this program does not take service mode from it, and closing
  // writes nothing back.
  EXPECT_FALSE(board().ReadWriteIOPort1.visible) << "no settings file: its service mode is not read";
  EXPECT_FALSE(board().P341.visible);

  tool->command(&B::About1);
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes.back().caption, "YOQ Conf");
  EXPECT_EQ(dialogs.boxes.back().text, "Mivolo_conf.exe \r\nv1.26 2005/04/13 11:45:26\r\n");

  tool->form_close();
  EXPECT_EQ(read_file(settings_path()), "[Options]\nfeatures=32768\n") << "nothing is written back";
}

// The command-line flag alone makes the service items visible.
TEST_F(OlderProgram, service_mode_comes_from_the_command_line) {
  service_mode_argument = true;
  start_and_search();
  EXPECT_TRUE(board().ReadWriteIOPort1.visible);
  EXPECT_TRUE(board().P341.visible);
}

// Names are asked one device at a time. At 1000 ms the search ends and device 1 is asked; it
// answers at once, so by +50 ms device 2 is asked; +400 ms covers its 300 ms delay, and both names
// are then listed.
TEST_F(OlderProgram, product_one_devices_are_asked_their_names_one_after_the_other) {
  for (std::uint8_t n = 1; n <= 2; ++n) {
    auto p = device(2, 1, false, n);
    p.variant_count = static_cast<std::uint8_t>(n == 1 ? 1 : 8);
    p.name = n == 1 ? "Kitchen" : "Hall";
    add(p);
  }
  // Device 2 answers its name request late; device 1 at once.
  network.find_device(Mac{2, 0, 0, 0, 0, 2})->switches().answer_delay_ms[cmd::DeviceName] = 300;
  start();
  clock.advance(1000);  // the search time is over: the first request leaves
  auto name_requests = [&] {
    std::vector<sim::Bytes> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == cmd::DeviceName) out.push_back(s.bytes);
    return out;
  };
  ASSERT_EQ(name_requests().size(), 1u);
  const auto first = name_requests()[0];
  EXPECT_EQ(first, make_datagram(2, cmd::DeviceName, Mac{2, 0, 0, 0, 0, 1}, {80, 0}))
      << "80 for a device of one variant, low byte first";
  EXPECT_TRUE(network.sent().back().destination.broadcast);
  // A name request has its own pending code and runs no timer.
  EXPECT_EQ(engine().pending_op(), kNameRequestPendingCode);
  EXPECT_FALSE(engine().busy()) << "no timer for a name request";
  clock.advance(50);  // device 1's name arrives; the second request leaves
  ASSERT_EQ(name_requests().size(), 2u);
  EXPECT_EQ(name_requests()[1], make_datagram(2, cmd::DeviceName, Mac{2, 0, 0, 0, 0, 2}, {208, 0}));
  EXPECT_TRUE(tool->busy()) << "the search waits for the second name";
  clock.advance(400);
  EXPECT_EQ(items(), (std::vector<std::string>{"Stellar Power Node, v1.05, Kitchen", "Stellar Power Node 8x, v1.05, Hall"}));
  EXPECT_FALSE(tool->busy());
  EXPECT_TRUE(board().Search1.enabled);
}

// A device that announces its name while the search still collects replies:
// the older program names it at once, the current one leaves the datagram
// to the search, which takes only search replies.
TEST_F(OlderProgram, a_name_datagram_during_the_search_names_the_device_in_the_older_program_only) {
  struct Case {
    const Profile* program;
    std::string listed;
  };
  // Both programs use the same MAC, so the device is removed and re-added for each; since it
  // ignores name requests, only the injected datagram can name it.
  const std::vector<Case> cases = {
      {&yoq_conf_profile(), "Stellar Power Node, v1.05, Rack 7"},
      {&tvk_conf_profile(), "Stellar Power Node"},
  };
  const Mac mac{2, 0, 0, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->program_file_name);
    network.remove_device(mac);
    auto p = device(2, 1, false, 1);
    p.variant_count = 1;
    add(p).switches().no_answer.insert(cmd::DeviceName);  // no name on request
    profile = c.program;
    start();
    clock.advance(300);
    ASSERT_EQ(items().size(), 1u);
    ASSERT_TRUE(tool->searching());
    ASSERT_EQ(engine().pending_op(), cmd::Search);
    // The name is zero-terminated and padded to 15 bytes.
    std::vector<std::uint8_t> name = {'R', 'a', 'c', 'k', ' ', '7', 0};
    name.resize(15, 0);
    network.inject(make_datagram(2, cmd::DeviceName, mac, name));
    clock.advance(1);
    // The listed text begins with c.listed; only the older profile appends "Rack 7".
    EXPECT_EQ(items()[0].rfind(c.listed, 0), 0u) << items()[0];
    EXPECT_EQ(items()[0].find("Rack 7") != std::string::npos, c.program == &yoq_conf_profile());
    EXPECT_EQ(engine().pending_op(), cmd::Search) << "the search goes on";
    clock.advance(3000);
    EXPECT_FALSE(tool->searching());
  }
}

// The device never answers its name request; the tool is still busy at 1000 ms and free by 2000
// ms, so the search ends anyway.
TEST_F(OlderProgram, a_device_that_never_names_itself_does_not_hold_up_the_search) {
  auto p = device(2, 1, false, 1);
  add(p).switches().no_answer.insert(cmd::DeviceName);
  start();
  clock.advance(1000);
  EXPECT_TRUE(tool->busy());
  clock.advance(1000);
  EXPECT_FALSE(tool->busy());
  EXPECT_TRUE(board().Search1.enabled);
}

// The save request is broadcast. Flipping a bit in byte 11, the first payload byte after 'TVK',
// version, command and the six-byte MAC (5 + 6), breaks the checksum, and the reply is dropped
// with no log line.
TEST_F(OlderProgram, every_request_is_broadcast_and_bad_checksums_are_dropped_silently) {
  auto p = device(3, 49, true, 1);
  add(p);
  start_and_search();
  network.clear_sent();
  tool->command(&B::SaveConfig1);
  ASSERT_FALSE(network.sent().empty());
  EXPECT_TRUE(network.sent().back().destination.broadcast);
  auto bad = make_datagram(3, cmd::SaveConfig, Mac{2, 0, 0, 0, 0, 1}, {0, 1});
  bad[11] ^= 0x40;
  network.inject(bad);
  clock.advance(1);
  EXPECT_FALSE(logged("Checksum Error!"));
}

// The device reports 0x17, yet byte 23, the first tail byte for version 3, carries only 0x03, in a
// 27-byte request.
TEST_F(OlderProgram, configuration_write_carries_only_the_dhcp_and_password_options) {
  auto p = device(3, 49, true, 1);
  p.flags = 0x17;  // the device reports all four options
  add(p);
  start_and_search();
  network.clear_sent();
  tool->command(&B::SaveConfig1);
  ASSERT_EQ(network.sent().size(), 1u);
  const auto& sent = network.sent()[0].bytes;
  ASSERT_EQ(sent.size(), 27u);
  EXPECT_EQ(sent[23], 0x03);
}

// A boot-loader device of the older protocol, found and selected.
class OlderService : public OlderProgram {
 protected:
  // Adds a version 3 boot-loader device with the given product and runs the search, so it is found
  // and selected when returned.
  sim::SimDevice& boot_device(std::uint16_t product = 1) {
    auto& d = add(device(3, product, true, 1));
    start_and_search();
    return d;
  }
  std::vector<sim::Bytes> sent_of(std::uint8_t command) const {
    std::vector<sim::Bytes> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) out.push_back(s.bytes);
    return out;
  }
  // Bytes follow (i * 7 + 3) & 0xFF, so the pages differ; every call rewrites the same fw.bin.
  std::string firmware_file(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    const std::string path = folder.file("fw.bin");
    write_file(path, bytes);
    return path;
  }
};

// 1000 bytes make 7 full 128-byte pages = 896 bytes, and the 104 left over are not sent. The
// prepare carries the page count 7 at bytes 11 and 12, and every page datagram is 142 bytes.
TEST_F(OlderService, a_1000_byte_image_goes_as_7_pages_of_128_bytes_and_says_what_was_left) {
  auto& d = boot_device(1);
  dialogs.open_paths.push_back(firmware_file(1000));
  network.clear_sent();
  command(&B::FirmwareUpdate1);
  EXPECT_TRUE(logged("fw.bin, 896 bytes, 7 pages"));
  EXPECT_TRUE(logged("104 bytes at the end of 'fw.bin' do not fill a page and are not sent"));
  const auto prepare = sent_of(cmd::FirmwarePrepare);
  ASSERT_EQ(prepare.size(), 1u);
  EXPECT_EQ(prepare[0][11], 7) << "page count low byte first";
  EXPECT_EQ(prepare[0][12], 0);
  clock.advance(2000);
  const auto pages = sent_of(cmd::PageWrite);
  ASSERT_EQ(pages.size(), 7u);
  for (const auto& page : pages) EXPECT_EQ(page.size(), 142u);
  EXPECT_TRUE(logged("Firmware Update completed successfully!"));
  EXPECT_EQ(d.flash().page_writes, 7);
  EXPECT_FALSE(session().transfer_running());
}

// The device's own acknowledgements are switched off, and an injected one with status 0 that names
// page 9 still moves the transfer on to page 1.
TEST_F(OlderService, an_acknowledgement_for_another_page_still_counts_when_its_status_is_0) {
  auto& d = boot_device();
  // Every acknowledgement names the page after its own.
  d.switches().no_answer.insert(cmd::PageWrite);
  dialogs.open_paths.push_back(firmware_file(256));
  tool->command(&B::FirmwareUpdate1);
  clock.advance(20);
  ASSERT_EQ(sent_of(cmd::PageWrite).size(), 1u);
  network.inject(make_datagram(3, cmd::PageWrite, d.mac(), {0, 9, 0}));
  clock.advance(20);
  ASSERT_EQ(sent_of(cmd::PageWrite).size(), 2u) << "page 1 follows";
  EXPECT_TRUE(logged("Page 0 ... OK"));
}

// The first page is never acknowledged: it is not sent again, the update ends with a logged
// timeout and the list is enabled again.
TEST_F(OlderService, a_page_timeout_ends_the_update_without_retry) {
  auto& d = boot_device();
  d.switches().no_answer.insert(cmd::PageWrite);
  dialogs.open_paths.push_back(firmware_file(256));
  tool->command(&B::FirmwareUpdate1);
  clock.advance(1500);
  EXPECT_TRUE(logged("TimeOut Error!"));
  EXPECT_EQ(sent_of(cmd::PageWrite).size(), 1u);
  EXPECT_FALSE(session().transfer_running());
  EXPECT_TRUE(board().ListBox1.enabled);
}

TEST_F(OlderService, toggle_8x_does_nothing_without_the_service_mode_argument) {
  boot_device(49);
  network.clear_sent();
  tool->command(&B::oggle8x1);
  EXPECT_TRUE(network.sent().empty());
}

// With the argument, the toggle sends WriteIoPort even for product 49.
TEST_F(OlderService, toggle_8x_with_the_argument_walks_any_product) {
  service_mode_argument = true;
  boot_device(49);
  network.clear_sent();
  tool->command(&B::oggle8x1);
  EXPECT_FALSE(sent_of(cmd::WriteIoPort).empty());
}

// The older program's boxes and questions belong to nobody, so the window
// stays usable, except the file dialog's "Error Opening File!"; the current
// program's all belong to the window.
TEST_F(OlderService, boxes_and_questions_have_the_owners_of_their_program) {
  struct Case {
    const Profile* program;
    BoxOwner others;
  };
  const Mac mac{2, 0, 0, 0, 0, 1};
  // Each pass rebuilds device and dialogs and leads to one question and three boxes: the reset
  // refused with status 3, a missing file, and the prepare timeout within 3000 ms. The file error
  // belongs to the window in both programs.
  for (const Case& c : {Case{&yoq_conf_profile(), BoxOwner::None}, Case{&tvk_conf_profile(), BoxOwner::MainWindow}}) {
    SCOPED_TRACE(c.program->program_file_name);
    network.remove_device(mac);
    profile = c.program;
    dialogs.reset();
    dialogs.every_choice = UserDialogs::Choice::No;  // no backup first
    sim::SimDevice& d = boot_device(1);
    d.switches().answer_status[cmd::FactoryReset] = 3;
    d.switches().no_answer.insert(cmd::FirmwarePrepare);

    // The reset's question, and its refusal's box over the splash.
    dialogs.answers.push_back(true);
    command(&B::DeleteEEProm2);
    clock.advance(100);
    // A file that cannot be opened.
    dialogs.open_paths.push_back(folder.file("missing.bin"));
    command(&B::FirmwareUpdate1);
    // A prepare request that is never answered.
    dialogs.open_paths.push_back(firmware_file(256));
    command(&B::FirmwareUpdate1);
    clock.advance(3000);

    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].owner, c.others);
    std::vector<std::pair<std::string, BoxOwner>> boxes;
    for (const auto& b : dialogs.boxes) boxes.emplace_back(b.text, b.owner);
    const std::string prepare_timeout = c.program->operations.firmware.prepare_timeout_text;
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, BoxOwner>>{
                         {"Deleting EEProm failed (Error)!", c.others},
                         {"Error Opening File!", BoxOwner::MainWindow},
                         {prepare_timeout, c.others}}));
    // All boxes are closed, so the next pass starts with none open.
    while (dialogs.close_box()) {
    }
  }
}

// The older profile's reset item asks its own question under the format caption, sends
// FactoryReset, and logs success within 100 ms.
TEST_F(OlderService, format_eeprom_asks_its_own_question_and_restores_the_defaults) {
  boot_device();
  dialogs.answers.push_back(true);
  network.clear_sent();
  command(&B::DeleteEEProm2);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].caption, "Format EEProm");
  EXPECT_EQ(dialogs.questions[0].text,
            "Would you really like to delete current settings?\r\nDefault settings will be restored!");
  ASSERT_EQ(sent_of(cmd::FactoryReset).size(), 1u);
  clock.advance(100);
  EXPECT_TRUE(logged("EEProm sucessfully deleted!"));
}

}  // namespace
}  // namespace tvk::test
