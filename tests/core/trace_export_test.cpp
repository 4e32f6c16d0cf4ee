// "Save Trace as pcap...": the datagrams of the run, both ways, as a
// capture file, on the fake transport.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "app/model/main_menu.h"
#include "app/shell/pcap_file.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/fake_transport.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

// One record of a raw-IPv4 capture file, as a reader sees it.
struct Record {
  // UDP source port, read in network byte order from the UDP header.
  unsigned source_port;
  unsigned destination_port;
  // The bytes after the 8-byte UDP header, up to the end of the IP packet.
  std::vector<std::uint8_t> payload;
};

// The records of the file, or a test failure when it is not a capture
// file of raw IPv4 packets whose lengths add up.
std::vector<Record> read_records(const std::string& file) {
  // Checks the pcap layout: a 24-byte file header, then for each packet a 16-byte record header
  // followed by the packet itself.
  std::vector<Record> records;
  // file.at() throws on an out-of-range offset, so a short file fails the test instead of reading
  // past the end.
  auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<std::uint8_t>(file.at(at))); };
  // Header fields in this capture format are little-endian, so the first byte is the lowest.
  auto le32 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
  // IP and UDP fields are big-endian: bytes 0x00 0x1F give 31.
  auto be16 = [&](std::size_t at) { return byte(at) << 8 | byte(at + 1); };
  // Anything shorter than the file header cannot be a capture, so the function returns no records.
  EXPECT_GE(file.size(), 24u);
  if (file.size() < 24) return records;
  // The standard pcap magic number read little-endian, then the link type at offset 20, which must
  // be 101 to match the raw IP packets read below.
  EXPECT_EQ(le32(0), 0xA1B2C3D4u);
  EXPECT_EQ(le32(20), 101u);
  std::size_t at = 24;
  while (at < file.size()) {
    // The captured length is stored in bytes 8 to 11 of the record header.
    const unsigned length = le32(at + 8);
    const std::size_t ip = at + 16;
    // A length that runs past the end of the file stops the reading after a failed expectation.
    EXPECT_LE(ip + length, file.size());
    if (ip + length > file.size()) break;
    // The IPv4 total length must equal the captured length, so every packet was stored whole.
    EXPECT_EQ(be16(ip + 2), length);
    // Assumes a 20-byte IPv4 header with no options, followed directly by the UDP header.
    const std::size_t udp = ip + 20;
    records.push_back({be16(udp), be16(udp + 2),
                       std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(udp + 8),
                                                 file.begin() + static_cast<std::ptrdiff_t>(ip + length))});
    // Example: a 3-byte payload gives a length of 20 + 8 + 3 = 31, so the next record starts 16 +
    // 31 = 47 bytes further on.
    at = ip + length;
  }
  return records;
}

// Runs the tool on FakeTransport instead of the virtual network, so each reply is one the test
// delivers itself.
class TraceExport : public ::testing::Test {
 protected:
  VirtualScheduler clock{1000};
  FakeTransport transport;
  // The scripted dialogs take the clock, which lets a save dialog set up in advance answer when
  // clock.run_due() runs.
  ScriptedDialogs dialogs{clock};
  TempDir folder;
  std::unique_ptr<ConfTool> tool;

  void SetUp() override {
    tool = std::make_unique<ConfTool>(transport, clock, dialogs, ConfToolOptions{});
    tool->form_create();
  }
  // The first search: its requests go out; replies come from the test.
  void search() {
    tool->form_show();
    // Moves the clock 50 ahead so the first search requests are sent.
    clock.advance(50);
  }
  const std::vector<std::string>& log() { return tool->log().lines(); }
  // A datagram whose last MAC byte and one payload byte are both the tag, so each capture record
  // can be matched to the datagram that made it.
  static std::vector<std::uint8_t> tagged(std::uint8_t tag) {
    return make_datagram(4, 1, {2, 0, 0, 0, 0, tag}, {tag});
  }
};

TEST_F(TraceExport, saves_every_datagram_of_the_run_both_ways_with_the_trace_switched_off) {
  search();
  ASSERT_FALSE(tool->board().Debug1.checked);
  // Everything sent up to now counts as the tool's own requests.
  const std::size_t sent = transport.sent.size();
  ASSERT_GE(sent, 3u) << "the search requests";
  transport.deliver(tagged(1));
  transport.deliver({0x00, 0x01});  // garbage is captured too

  tool->command(&B::SaveTracePcap1);
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  const UserDialogs::FileRequest& request = dialogs.save_requests[0];
  EXPECT_EQ(request.default_name, "trace.pcap");
  EXPECT_EQ(request.filter_name, "Packet capture");
  EXPECT_EQ(request.pattern, "*.pcap");
  EXPECT_EQ(request.default_extension, "pcap");
  // A datagram arriving while the dialog is open belongs to the file.
  transport.deliver(tagged(2));
  const std::string path = folder.file("support.pcap");
  dialogs.answer_file(path);

  const std::vector<Record> records = read_records(read_file(path));
  // The requests plus tagged(1), the garbage and tagged(2) add up to sent + 3 records.
  ASSERT_EQ(records.size(), sent + 3);
  for (std::size_t i = 0; i < sent; ++i) {
    // Outgoing datagrams are recorded from port 50124 to port 50123, and the incoming ones with
    // the two ports swapped.
    EXPECT_EQ(records[i].source_port, 50124u) << i;
    EXPECT_EQ(records[i].destination_port, 50123u) << i;
    EXPECT_EQ(records[i].payload, transport.sent[i].bytes) << i;
  }
  for (std::size_t i = sent; i < records.size(); ++i) {
    EXPECT_EQ(records[i].source_port, 50123u) << i;
    EXPECT_EQ(records[i].destination_port, 50124u) << i;
  }
  EXPECT_EQ(records.back().payload, tagged(2));
  // The log line gives the path and the number of datagrams written.
  EXPECT_EQ(log().back(), "Trace saved to " + path + ": " + std::to_string(sent + 3) + " datagrams");
  EXPECT_TRUE(dialogs.boxes.empty());

  // The next dialog offers the name chosen last; cancelling writes nothing.
  tool->command(&B::SaveTracePcap1);
  EXPECT_EQ(dialogs.save_requests.back().default_name, path);
  const std::size_t lines = log().size();
  dialogs.answer_file(std::nullopt);
  EXPECT_EQ(log().size(), lines);
}

TEST_F(TraceExport, keeps_the_newest_datagrams_within_its_bound) {
  ConfToolOptions options;
  // A bound of 4 datagrams, with a second limit of 1 << 20.
  options.capture_limits = {4, 1u << 20};
  tool.reset();  // one tool on the transport at a time
  tool = std::make_unique<ConfTool>(transport, clock, dialogs, options);
  tool->form_create();
  search();
  // Ten incoming datagrams arrive after the search requests; with room for 4, only the newest are
  // kept: tags 7, 8, 9 and 10 (10 - 4 + 1 = 7).
  for (std::uint8_t tag = 1; tag <= 10; ++tag) transport.deliver(tagged(tag));
  const std::string path = folder.file("trace.pcap");
  dialogs.save_paths = {path};
  tool->command(&B::SaveTracePcap1);
  clock.run_due();  // the file dialog answers
  const std::vector<Record> records = read_records(read_file(path));
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].payload, tagged(static_cast<std::uint8_t>(7 + i)));
  EXPECT_EQ(log().back(), "Trace saved to " + path + ": 4 datagrams");
  EXPECT_EQ(tool->packet_capture().limits().max_packets, 4u);
  // A PacketCapture built with no arguments holds up to 100000 datagrams.
  EXPECT_EQ(PacketCapture().limits().max_packets, 100'000u) << "the tool's own bound";
}

TEST_F(TraceExport, with_nothing_captured_says_so_and_writes_no_file) {
  // No search ran, so nothing is captured: no save dialog opens and only a log line explains.
  tool->command(&B::SaveTracePcap1);
  EXPECT_TRUE(dialogs.save_requests.empty());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(log().back(), "No datagrams captured yet: no trace file written.");
}

TEST_F(TraceExport, a_file_that_cannot_be_written_gives_an_error_box_and_no_log_line) {
  search();
  const std::size_t lines = log().size();
  dialogs.save_paths = {folder.file("no/such/folder/trace.pcap")};
  tool->command(&B::SaveTracePcap1);
  clock.run_due();  // the file dialog answers
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
  EXPECT_NE(dialogs.boxes[0].text.find("no/such/folder"), std::string::npos) << dialogs.boxes[0].text;
  // A failed write adds no line to the log.
  EXPECT_EQ(log().size(), lines);
}

TEST_F(TraceExport, the_command_line_function_writes_what_the_menu_command_writes) {
  search();
  transport.deliver(tagged(1));
  const std::string by_menu = folder.file("menu.pcap");
  const std::string by_call = folder.file("call.pcap");
  dialogs.save_paths = {by_menu};
  tool->command(&B::SaveTracePcap1);
  clock.run_due();  // the file dialog answers
  // save_packet_capture returns an empty string on success and a message when the file cannot be
  // written.
  EXPECT_EQ(tool->save_packet_capture(by_call), "");
  EXPECT_EQ(read_file(by_call), read_file(by_menu));
  EXPECT_NE(tool->save_packet_capture(folder.file("no/such/folder/x.pcap")), "");
}

// The item sits beside "Save Logfile" and follows the same availability
// rules; the older program has neither.
using TraceExportItem = ToolFixture;

TEST_F(TraceExportItem, is_available_whenever_save_logfile_is) {
  const MenuEntry* item = find_menu_entry(tvk_conf_menus(), &B::SaveTracePcap1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent, &B::Options1);
  EXPECT_EQ(std::string(item->caption), "Save Trace as &pcap...");
  // Menu entries are stored in one array, so a pointer difference of 1 means the trace item comes
  // right after Save Logfile.
  EXPECT_EQ(item - find_menu_entry(tvk_conf_menus(), &B::SaveLogfile1), 1) << "right after it";
  EXPECT_EQ(find_menu_entry(yoq_conf_menus(), &B::SaveTracePcap1), nullptr);

  write_settings("[Options]\nfeatures=32768\n");
  add(device(4, 49, true, 1));
  // Checks that the trace item matches Save Logfile in state and that it is enabled.
  auto same = [&](const char* when) {
    EXPECT_EQ(board().SaveTracePcap1.enabled, board().SaveLogfile1.enabled) << when;
    EXPECT_EQ(board().SaveTracePcap1.visible, board().SaveLogfile1.visible) << when;
    EXPECT_TRUE(board().SaveTracePcap1.enabled) << when;
  };
  start();
  same("during the search");
  finish_search();
  same("after the search, a boot-loader device selected");
  // Delays the device's replies by 500, so the operation is still waiting when the menu state is
  // checked.
  network.set_reply_delay(network.find_device({2, 0, 0, 0, 0, 1})->mac(), 500);
  // No declines the EEPROM backup offer that follows the confirmation.
  dialogs.every_choice = UserDialogs::Choice::No;  // no EEPROM backup first
  command(&B::DeleteEEProm2);  // asks first
  dialogs.answer_question(true);
  answer_dialogs();  // then offers the backup
  ASSERT_TRUE(tool->busy());
  same("while an operation waits for its reply");
  // The capture already holds datagrams while the operation waits.
  EXPECT_FALSE(tool->packet_capture().empty());
}

}  // namespace
}  // namespace tvk::test
