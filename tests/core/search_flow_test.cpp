/*
 * Tests for the device search, driven through ToolFixture on simulated devices and the virtual
 * clock. Starting the tool sends broadcast search requests, and the replies are decoded into
 * records, listed and counted. The first device is selected, and its details fill the board's
 * fields. After the search the tool asks some devices for their names with directed EEPROM reads.
 * While those reads are open the socket stays open, so later datagrams such as name datagrams or
 * corrupted replies are still handled. Tests also cover socket failures, the 255-entry list limit
 * and UDP tracing; advancing the clock by search_time_ms() marks the end of the search phase.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/shell/about_text.h"
#include "protocol/frame.h"
#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using Search = ToolFixture;

TEST_F(Search, first_search_after_start_lists_selects_counts_and_fills_the_details) {
  add(device(4, 49, false, 1));
  start_and_search();

  ASSERT_EQ(items(), (std::vector<std::string>{"Stellar Power Node - v1.5"}));
  EXPECT_EQ(board().ListBox1.item_index, 0);
  EXPECT_TRUE(board().ListBox1.enabled);
  EXPECT_TRUE(logged("1 devices found"));
  // The log is checked by index, so the version line and the search notice must keep these
  // positions.
  EXPECT_EQ(log()[1], "TVK_Conf.exe v1.44");
  EXPECT_EQ(log()[2], "searching devices, please wait...");
  EXPECT_EQ(board().Edit2.text, "127.0.1.1");
  EXPECT_EQ(board().Edit3.text, "02:00:00:00:00:01");
  EXPECT_EQ(board().Edit4.text, "255.0.0.0");
  EXPECT_EQ(board().Edit5.text, "127.0.0.1");
  // Label8 shows the boot loader version, protocol version and CPU family together on one line.
  EXPECT_EQ(board().Label8.text, "BootLoader Version: 2.7    TVK v4    uC:ColdFire");
  EXPECT_EQ(board().Label9.text, "Firmware Version: 1.5");
  EXPECT_EQ(engine().selected_mac(), (Mac{2, 0, 0, 0, 0, 1}));
  EXPECT_EQ(board().caption, "TVK_Conf.exe v1.44  - Search network devices");
  EXPECT_TRUE(board().AllDevices1.enabled);
  EXPECT_TRUE(board().BootLoaderModeDevices1.enabled);
  EXPECT_TRUE(board().LaunchBrowser1.enabled);
  EXPECT_FALSE(board().ProgramDevice1.enabled);
  EXPECT_EQ(board().ListBox1_popup, PopupMenu::FirmwareContextMenu);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// On a workstation with several network cards the record says which one
// each device answered on.
TEST_F(Search, each_record_names_the_interface_its_device_answered_on) {
  add(device(4, 49, false, 1));
  add(device(3, 4, true, 2));
  network.set_interface({2, 0, 0, 0, 0, 1}, "eth0");
  network.set_interface({2, 0, 0, 0, 0, 2}, "wlan0");
  start_and_search();
  ASSERT_EQ(devices().device_count, 2);
  // Keying by MAC text keeps the check independent of the order of the records.
  std::map<std::string, std::string> interface_of;
  for (int i = 0; i < 2; ++i) {
    const TTVKDevice& r = devices().records[static_cast<std::size_t>(i)];
    interface_of[r.mac_text] = r.arrival_interface;
  }
  EXPECT_EQ(interface_of["02:00:00:00:00:01"], "eth0");
  EXPECT_EQ(interface_of["02:00:00:00:00:02"], "wlan0");
}

// While the search runs, the list stays disabled and the caption grows a dot, yet the first
// answering device's MAC is already shown.
TEST_F(Search, the_first_device_is_selected_while_the_search_still_runs) {
  add(device(3, 4, true, 9));
  start();
  clock.advance(100);
  EXPECT_EQ(board().caption, "Searching ");
  EXPECT_FALSE(board().ListBox1.enabled);
  EXPECT_EQ(board().Edit3.text, "02:00:00:00:00:09");
  clock.advance(500);
  EXPECT_EQ(board().caption, "Searching .");
  EXPECT_FALSE(board().AllDevices1.enabled);
}

TEST_F(Search, three_broadcast_requests_leave_20_30_and_40_ms_after_the_start) {
  start();
  const std::uint64_t t0 = clock.now();
  clock.advance(50);
  ASSERT_EQ(network.sent().size(), 3u);
  // The request for version v is sent[v - 2] and leaves 10·v ms after t0; for example version 3 is
  // at index 1 and leaves at 30 ms.
  for (std::uint8_t version = 2; version <= 4; ++version) {
    const auto& sent = network.sent()[version - 2];
    const auto expected = build_search_request(version);
    EXPECT_EQ(sent.bytes, sim::Bytes(expected.begin(), expected.end()));
    EXPECT_TRUE(sent.destination.broadcast);
    EXPECT_EQ(sent.time_ms - t0, 10u * version);
  }
  EXPECT_EQ(engine().pending_op(), cmd::Search);
}

TEST_F(Search, devices_of_versions_2_3_and_4_are_decoded_once_each) {
  auto v2 = device(2, 1, false, 2);
  v2.fw_major = 3;
  v2.fw_minor = 2;
  v2.variant_count = 8;
  auto v3 = device(3, 17, true, 3);
  v3.bl_major = 1;
  v3.bl_minor = 9;
  v3.http_port = 8080;
  auto v4 = device(4, 0x0131, true, 4);
  v4.fw_major = v4.fw_minor = 255;
  v4.link_mode = 255;
  v4.link_status = 7;
  add(v2);
  add(v3);
  add(v4);
  start_and_search();

  // Although v4 reports firmware 255.255, its entry reads v2.7, the same as its boot loader
  // version.
  EXPECT_EQ(items(), (std::vector<std::string>{"Stellar Power Node 8x - v3.2",
                                                "Stellar Power Node, BOOT-LDR (v1.9)",
                                                "Stellar Power Node v2.7"}));
  const auto& records = devices().records;
  EXPECT_EQ(devices().device_count, 3);
  EXPECT_EQ(records[0].protocol_version, 2);
  // The version-2 record holds 65535 as its HTTP port; v2.http_port was not set in this test.
  EXPECT_EQ(records[0].http_port, 65535);
  EXPECT_EQ(records[1].protocol_version, 3);
  EXPECT_EQ(records[1].http_port, 8080);
  EXPECT_EQ(records[2].protocol_version, 4);
  EXPECT_EQ(records[2].product_id, 0x0131);
  EXPECT_EQ(records[2].link_status, 7);
  EXPECT_TRUE(logged("3 devices found"));
}

TEST_F(Search, bootloader_only_search_with_firmware_devices_finds_nothing) {
  add(device(4, 49, false, 1));
  add(device(3, 4, false, 2));
  start_and_search();
  // The boot-loader-only search disables the search commands until it finishes, and then enables
  // them again.
  tool->command(&ControlBoard::BootLoaderModeDevices1);
  EXPECT_FALSE(board().AllDevices1.enabled);
  finish_search();
  EXPECT_TRUE(logged("No devices found"));
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(board().ListBox1.enabled);
  EXPECT_TRUE(board().AllDevices1.enabled);
  EXPECT_TRUE(board().BootLoaderModeDevices1.enabled);
  // With nothing found, the detail field is cleared rather than left showing the earlier
  // selection.
  EXPECT_EQ(board().Edit2.text, "");
}

TEST_F(Search, socket_that_cannot_be_opened_is_reported_and_the_search_commands_come_back) {
  add(device(4, 49, false, 1));
  // fail_open makes every socket open fail until allow_open is called, so the search never reaches
  // the network.
  network.fail_open("The bound address is already in use");
  start_and_search();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(dialogs.boxes[0].text, "The bound address is already in use");
  // The box caption is the application title, not the name of the operation.
  EXPECT_EQ(dialogs.boxes[0].caption, "TVK_Conf.exe v1.44") << "the application title";
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(engine().timer1().running());
  EXPECT_TRUE(board().AllDevices1.enabled);

  network.allow_open();
  tool->command(&ControlBoard::AllDevices1);
  finish_search();
  EXPECT_EQ(items().size(), 1u);
}

TEST_F(Search, coldfire_devices_are_asked_for_their_names_at_their_own_address) {
  auto coldfire = device(4, 49, true, 49);
  add(coldfire).set_eeprom_name("Rack 3");
  add(device(4, 4, true, 4));
  auto erased = device(3, 50, false, 50);  // EEPROM name area erased (0xFF)
  add(erased);
  start();
  // Sent datagrams are cleared at the end of the search, so the next 200 ms show only the name
  // queries.
  clock.advance(tool->search_time_ms());  // the search ends here
  network.clear_sent();
  clock.advance(200);

  ASSERT_EQ(network.sent().size(), 2u) << "one query per ColdFire device, none for product 4";
  const auto& query = network.sent()[0];
  EXPECT_FALSE(query.destination.broadcast);
  EXPECT_EQ(query.destination.address, "127.0.1.49");
  // The query is 16 bytes: command at byte 4, the target MAC at bytes 5 to 10, the four bytes 0,
  // 0x28, 0, 0x20, and an XOR checksum over the first 15 bytes.
  ASSERT_EQ(query.bytes.size(), 16u);
  EXPECT_EQ(query.bytes[4], cmd::EepromRead);
  EXPECT_EQ(sim::Bytes(query.bytes.begin() + 5, query.bytes.begin() + 11),
            sim::Bytes(coldfire.mac.begin(), coldfire.mac.end()));
  EXPECT_EQ(sim::Bytes(query.bytes.begin() + 11, query.bytes.begin() + 15), (sim::Bytes{0, 0x28, 0, 0x20}));
  EXPECT_EQ(query.bytes[15], xor_checksum(query.bytes.data(), 15));
  // The second query goes to the product-50 device, in the order the devices were added; the
  // product-4 device gets none.
  EXPECT_EQ(network.sent()[1].destination.address, "127.0.1.50");

  EXPECT_EQ(items()[0], "Stellar Power Node v1.5, BOOT-LDR (v2.7) - Rack 3");
  EXPECT_EQ(items()[1], "Net Relay Box v1.5, BOOT-LDR (v2.7)");
  EXPECT_EQ(items()[2], "Stellar Power Node 8x - v1.5") << "a name starting with 255 changes nothing";
  EXPECT_EQ(engine().pending_op(), cmd::EepromRead);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(board().AllDevices1.enabled);
}

TEST_F(Search, unanswered_name_query_times_out_with_an_error_box) {
  // A handler that returns no replies makes the device swallow the EEPROM read, so the name query
  // can only time out.
  add(device(4, 49, false, 49)).set_command_handler(
      cmd::EepromRead, [](sim::SimDevice&, const sim::Request&) { return sim::SimDevice::Replies{}; });
  start();
  clock.advance(tool->search_time_ms() + 1100);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"'read EEprom' caused Timeout!"}));
  // Unlike a ping, this timeout raises an error box, and it clears the pending operation to 0.
  EXPECT_EQ(engine().pending_op(), 0);
}

TEST_F(Search, a_socket_lost_during_the_name_queries_is_reported_once) {
  for (std::uint8_t i = 1; i <= 3; ++i) add(device(4, 49, false, i));
  start();
  clock.advance(tool->search_time_ms());
  // The socket fails during the name queries, yet only one box appears, not one per remaining
  // query.
  network.fail_open("The bound address is already in use");
  clock.advance(200);
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(board().AllDevices1.enabled) << "the user can search again";
}

TEST_F(Search, a_new_search_during_the_name_queries_cancels_them) {
  for (std::uint8_t i = 1; i <= 5; ++i) add(device(4, 49, false, i));
  start();
  // search_time_ms() + 6 puts the first of five queries on the wire, so a new search can start
  // while four are still waiting.
  clock.advance(tool->search_time_ms() + 6);  // first query out, four to go
  tool->command(&ControlBoard::AllDevices1);
  network.clear_sent();
  finish_search();
  std::size_t queries = 0;
  // The bool adds 1 for each EEPROM read; exactly five reads means no query from the cancelled
  // round was sent after the new search.
  for (const auto& s : network.sent()) queries += s.bytes[4] == cmd::EepromRead;
  EXPECT_EQ(queries, 5u) << "only the queries of the new search";
}

TEST_F(Search, more_than_255_devices_fill_the_list_and_say_so_once) {
  for (int i = 0; i < 300; ++i) {
    auto p = device(4, 4, false, static_cast<std::uint8_t>(i));
    // The fourth device() argument only takes the low byte of i, so i >> 8 goes into MAC byte 4.
    // For example, i = 256 gives …:01:00, which differs from i = 0.
    p.mac[4] = static_cast<std::uint8_t>(i >> 8);
    add(p);
  }
  start_and_search();
  EXPECT_EQ(items().size(), 255u);
  EXPECT_TRUE(logged("255 devices found"));
  EXPECT_EQ(std::count(log().begin(), log().end(),
                       "More than 255 devices answered; further devices are not listed."),
            1);
  // Clicking the last listed index, 254, still selects a device and fills its details.
  tool->list_click(254);
  EXPECT_FALSE(board().Edit3.text.empty());
}

TEST_F(Search, device_name_datagrams_rename_product_1_devices_only) {
  auto named = device(3, 1, false, 1);
  named.name = "Desk PDU";
  add(named);
  auto beacon = device(3, 2, false, 2);
  beacon.name = "Beacon";
  add(beacon);
  add(device(4, 49, false, 49));  // its name query keeps the socket open after the search
  write_settings("[Options]\nfeatures=16384\n");
  start_and_search();
  // Only the product-1 device takes the name; the product-2 device's name datagram is logged as
  // unhandled instead.
  network.inject(network.find_device(named.mac)->name_datagram());
  network.inject(network.find_device(beacon.mac)->name_datagram());
  clock.advance(10);
  EXPECT_EQ(items()[0], "Stellar Power Node - v1.5, Desk PDU");
  EXPECT_EQ(items()[1], "Time Beacon - v1.5");
  EXPECT_TRUE(logged("unhandled Datagramm 8..."));
}

TEST_F(Search, a_bad_datagram_is_traced_before_its_checksum_error) {
  add(device(4, 49, false, 49));  // keeps the socket open after the search
  write_settings("[Options]\nudp trace=1\n");
  start_and_search();
  auto bad = network.find_device(Mac{2, 0, 0, 0, 0, 49})->search_reply();
  // Flipping one bit at offset 20 breaks the checksum without changing the length, so the trace
  // still shows a 36-byte reply.
  bad[20] ^= 0x01;
  network.inject(bad);
  clock.advance(5);
  ASSERT_GE(log().size(), 2u);
  EXPECT_EQ(log().back(), "Checksum Error!");
  // With tracing on, the RX dump must come right before the checksum error line.
  EXPECT_EQ(log()[log().size() - 2].rfind("-- RX Time(", 0), 0u);
  EXPECT_NE(log()[log().size() - 2].find(" UDP Len(36) CA(13): 0x54 0x56 0x4B 0x04 0x01 "),
            std::string::npos);
}

TEST_F(Search, trace_switched_on_in_the_settings_shows_the_first_requests) {
  write_settings("[Options]\nudp trace=1\n");
  start();
  clock.advance(50);
  EXPECT_TRUE(board().Debug1.checked);
  // The trace shows the version-2 and version-4 search requests; their times sit 20 and 40 ms
  // apart from the same start.
  EXPECT_TRUE(logged("-- TX Time(1020) UDP Len(6) CA(1): 0x54 0x56 0x4B 0x02 0x01 0x4A "));
  EXPECT_TRUE(logged("-- TX Time(1040) UDP Len(6) CA(1): 0x54 0x56 0x4B 0x04 0x01 0x4C "));
  // Toggling Debug1 turns tracing off in the engine as well as clearing the menu check.
  tool->command(&ControlBoard::Debug1);
  EXPECT_FALSE(board().Debug1.checked);
  EXPECT_FALSE(engine().tracing());
}

}  // namespace
}  // namespace tvk::test
