// tvk_devsim as a separate process on loopback, asked over real UDP.

#include <gtest/gtest.h>

#include <QProcess>
#include <QUdpSocket>
#include <map>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"
#include "tests/sim/qt_wait.h"
#include "tests/sim/service_requests.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/devsim_process.h"

namespace tvk::sim {
namespace {

using tvk::test::free_udp_port;
using tvk::test::kProcessWaitMs;
using tvk::test::wait_until;

// Expected device_list_text of each table record, in record order. There are ten texts for eleven
// demo devices because two of the devices share one MAC and fold into a single record.
const std::vector<std::string> kDemoListTexts{
    "Stellar Power Node 8x - v3.2",    "Net Relay Box, BOOT-LDR (v2.6)",
    "Stellar Power Node 12x - v4.1",   "Stellar Power Node v1.5, BOOT-LDR (v2.7)",
    "Partner Time Server - v2.3",      "orla*pdu v3.0",
    "Net Switch Box, BOOT-LDR (v2.5)", "Stellar Power Node 2X6 - v1.0",
    "Partner Relay Box - v2.2",        "Net Control Box v1.1, BOOT-LDR (v2.6)",
};
// The demo's second device with the MAC 02:00:00:00:01:18 is not listed.
constexpr int kDemoDevices = 11;

// The tool's side: a socket on loopback collecting everything it receives.
class ToolSocket {
 public:
  // Binding to port 0 lets the system pick a free loopback port. The result is kept so that SetUp
  // can assert on it, rather than the constructor failing. Replies land in received only when Qt
  // delivers readyRead, so the tests read it after wait_until has let events run.
  ToolSocket() {
    bound_ = socket_.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { drain(); });
  }
  bool bound() const { return bound_; }

  void send(const Bytes& datagram, const char* address, quint16 port) {
    socket_.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                          static_cast<qint64>(datagram.size()), QHostAddress(address), port);
  }

  struct Received {
    Bytes bytes;
    QString from;
  };
  // Every datagram in arrival order. Tests index it directly and remember its size to tell new
  // replies from old ones.
  std::vector<Received> received;

 private:
  // One readyRead can stand for several queued datagrams, so the loop empties the whole queue.
  // Each buffer is sized from pendingDatagramSize before the read, so no datagram is cut.
  void drain() {
    while (socket_.hasPendingDatagrams()) {
      Bytes bytes(static_cast<std::size_t>(socket_.pendingDatagramSize()));
      QHostAddress from;
      socket_.readDatagram(reinterpret_cast<char*>(bytes.data()), static_cast<qint64>(bytes.size()),
                           &from);
      received.push_back({std::move(bytes), from.toString()});
    }
  }
  QUdpSocket socket_;
  bool bound_ = false;
};

class DevsimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zero from free_udp_port means no port was found. The simulator starts only later, in
    // start(), so a failure here stops the test before any process runs.
    port = free_udp_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(tool.bound());
  }
  // Takes the arguments by value and appends the port and --quiet to each test's own switches. On
  // a failed start, the message carries the simulator's output and its standard error.
  void start(QStringList extra) {
    extra << "--port" << QString::number(port) << "--quiet";
    ASSERT_TRUE(devsim.start(extra))
        << devsim.output().toStdString() << devsim.process().readAllStandardError().toStdString();
  }
  // Sends one search per protocol version, all to 127.0.0.1. The demo test expects every device to
  // answer each of them.
  void search_all_versions() {
    for (std::uint8_t version : test::kProtocolVersions)
      tool.send(test::search_request(version), "127.0.0.1", port);
  }

  quint16 port = 0;
  // TVK_DEVSIM_PATH comes from the build. The process belongs to the fixture, so each test starts
  // its own simulator on its own port.
  tvk::test::DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  ToolSocket tool;
};

TEST_F(DevsimEndToEnd, the_demo_network_answers_every_search_request) {
  start({"--demo"});
  // The simulator prints one "serving " line per device it brings up, so the count shows that all
  // eleven started.
  EXPECT_EQ(devsim.output().count("serving "), kDemoDevices);
  search_all_versions();
  // The wait asks for 3 × 11 = 33 replies, three per device.
  ASSERT_TRUE(wait_until([&] { return tool.received.size() >= 3 * kDemoDevices; }))
      << tool.received.size() << " replies";

  DeviceTable table;
  std::map<std::string, int> replies_per_mac;
  for (const auto& reply : tool.received) {
    ASSERT_TRUE(test::checksum_ok(reply.bytes));
    const test::Received received(reply.bytes);
    // Every reply goes through decode_search_reply, building the table the tool would build.
    // Replies that repeat a MAC add no record, so 33 replies leave ten records.
    decode_search_reply(table, received.datagram(), false);
    // The MAC starts at byte 5, right after the five header bytes; the fifth of those, byte 4,
    // holds the command.
    ++replies_per_mac[format_mac(reply.bytes.data() + 5)];
  }
  std::vector<std::string> listed;
  for (int i = 0; i < table.device_count; ++i)
    listed.push_back(device_list_text(table.records[static_cast<std::size_t>(i)]));
  EXPECT_EQ(listed, kDemoListTexts);
  // The second device with the shared MAC shows up only as an extra address on record 7.
  EXPECT_EQ(table.records[7].same_mac_ips, (std::vector<std::string>{"127.0.1.28"}));
  // 02:00:00:00:01:18 answers six times, two devices times three searches. Every other MAC answers
  // once per search.
  for (const auto& [mac, count] : replies_per_mac)
    EXPECT_EQ(count, mac == "02:00:00:00:01:18" ? 6 : 3) << mac;
}

// The name query goes to the ColdFire device's own address; the device's
// socket on that address answers it.
TEST_F(DevsimEndToEnd, a_coldfire_device_answers_the_name_query_at_its_own_address) {
  start({"--demo"});
  const Mac coldfire{0x02, 0x00, 0x00, 0x00, 0x01, 0x31};
  const Mac relay_box{0x02, 0x00, 0x00, 0x00, 0x01, 0x12};
  // Sent to another device's address first: that device is not addressed,
  // and the search behind it on the same socket shows it was handled.
  tool.send(test::eeprom_read_request(4, coldfire, 40, 32), "127.0.1.12", port);
  tool.send(test::search_request(3), "127.0.1.12", port);
  ASSERT_TRUE(wait_until([&] { return !tool.received.empty(); }));
  // Exactly one reply arrives, the relay box's search answer; the read naming the ColdFire MAC
  // gets nothing at that address.
  ASSERT_EQ(tool.received.size(), 1u);
  EXPECT_EQ(tool.received[0].bytes[4], cmd::Search);
  EXPECT_EQ(format_mac(tool.received[0].bytes.data() + 5), format_mac(relay_box));

  // The same request, sent to the ColdFire device's own address, is answered, and from that
  // address.
  tool.send(test::eeprom_read_request(4, coldfire, 40, 32), "127.0.1.31", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() >= 2; }));
  const auto& reply = tool.received[1];
  EXPECT_EQ(reply.from, "127.0.1.31");
  ASSERT_EQ(reply.bytes.size(), 44u);
  EXPECT_EQ(reply.bytes[4], cmd::EepromRead);
  // Bytes 11 to 16 of the reply carry the device's name text.
  EXPECT_EQ(std::string(reply.bytes.begin() + 11, reply.bytes.begin() + 17), "Rack 3");
}

TEST_F(DevsimEndToEnd, named_devices_announce_themselves_to_the_last_tool) {
  // --name-interval 20 makes named devices send DeviceName frames unasked. The search sent first
  // gives the simulator a tool to announce to.
  start({"--demo", "--name-interval", "20"});
  tool.send(test::search_request(2), "127.0.0.1", port);
  const auto is_name = [](const ToolSocket::Received& r) {
    return r.bytes.size() > 4 && r.bytes[4] == cmd::DeviceName;
  };
  // Announcements arrive among the search replies, so the wait looks for the first frame whose
  // command byte is DeviceName.
  ASSERT_TRUE(
      wait_until([&] { return std::any_of(tool.received.begin(), tool.received.end(), is_name); }));
  const auto name = std::find_if(tool.received.begin(), tool.received.end(), is_name);
  ASSERT_EQ(name->bytes.size(), 27u);
  EXPECT_TRUE(test::checksum_ok(name->bytes));
  const test::Received received(name->bytes);
  EXPECT_EQ(name_from_datagram(received.datagram()), "Desk PDU");
  EXPECT_EQ(format_mac(name->bytes.data() + 5), "02:00:00:00:01:11");
}

TEST_F(DevsimEndToEnd, corrupting_faults_reach_the_tool) {
  // A single device with corrupt=1, so every reply is corrupted; the fixed seed makes the run
  // repeatable.
  start({"--device", "version=4 product=49", "--fault", "corrupt=1", "--seed", "3"});
  tool.send(test::search_request(4), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return !tool.received.empty(); }));
  const test::Received received(tool.received[0].bytes);
  // The corruption has to leave a frame the tool still recognises and then rejects by its
  // checksum, not one it drops for a bad header.
  EXPECT_EQ(check_received_frame(received.buffer.data(), received.length),
            FrameCheck::ChecksumError);
}

// A saved configuration moves the device to another loopback address; it
// answers there from then on, and its search reply says so.
TEST_F(DevsimEndToEnd, a_device_answers_at_the_address_a_saved_configuration_gives_it) {
  start({"--device", "version=3 product=4 mode=boot mac=02:00:00:00:00:44 ip=127.0.1.44"});
  const Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x44};
  const test::NetConfig moved{{127, 0, 3, 44}, {255, 0, 0, 0}, {127, 0, 0, 1}, 0, 0, 8080};
  tool.send(test::save_config_request(3, mac, moved), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 1; }));
  EXPECT_EQ(tool.received[0].bytes[4], cmd::SaveConfig);
  // Byte 11 holds the status, the same byte that answer_status sets in a later test; the save
  // answers with 0.
  EXPECT_EQ(tool.received[0].bytes[11], 0);

  tool.send(test::read_io_request(3, mac, 2), "127.0.3.44", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 2; }));
  EXPECT_EQ(tool.received[1].from, "127.0.3.44");
  EXPECT_EQ(tool.received[1].bytes[4], cmd::ReadIoPort);

  // The search still goes to 127.0.0.1. The decoded record has to carry the moved address and the
  // new port.
  tool.send(test::search_request(3), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 3; }));
  const TTVKDevice record = test::decode(tool.received[2].bytes);
  EXPECT_EQ(record.ip_text, "127.0.3.44");
  EXPECT_EQ(record.http_port, 8080);
}

// Switches given on the command line: a refused prepare, a late reset.
TEST_F(DevsimEndToEnd, device_switches_from_the_command_line) {
  // answer_status=prepare:5 makes the prepare reply carry status 5 in byte 11. reset_delay=100
  // holds back the FactoryReset answer, so it arrives second even though both requests go out back
  // to back.
  start({"--device", "version=4 product=49 mode=boot answer_status=prepare:5 reset_delay=100"});
  const Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  tool.send(test::prepare_request(4, mac, test::kLargePageFamily, 2, 0), "127.0.1.1", port);
  tool.send(test::bare_request(4, cmd::FactoryReset, mac), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 2; }));
  EXPECT_EQ(tool.received[0].bytes[4], cmd::FirmwarePrepare);
  EXPECT_EQ(tool.received[0].bytes[11], 5);
  EXPECT_EQ(tool.received[1].bytes[4], cmd::FactoryReset) << "the late answer comes last";
  EXPECT_EQ(tool.received[1].bytes[11], 0);
}

// Enter firmware after a firmware update, per device line: a device that
// starts the flashed image answers the next search in firmware mode with
// the image's product and version; one whose firmware never comes up
// answers nothing; a boot loader before 2.7 ignores the command.
TEST_F(DevsimEndToEnd, enter_firmware_runs_the_flashed_image_per_device_line) {
  // Three boot-mode devices: a normal one, one with fw_hangs=yes whose firmware never answers, and
  // one with boot loader 2.6.
  start({"--device", "version=4 product=49 mode=boot mac=02:00:00:00:00:61 ip=127.0.1.61",
         "--device",
         "version=4 product=49 mode=boot mac=02:00:00:00:00:62 ip=127.0.1.62 fw_hangs=yes",
         "--device", "version=4 product=49 mode=boot bl=2.6 mac=02:00:00:00:00:63 ip=127.0.1.63"});
  // A 600-byte image, sent as two pages. The block at offset 77 carries what the started firmware
  // reports about itself.
  Bytes image(600, 0x3C);
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 3, 12};
  std::copy(std::begin(block), std::end(block), image.begin() + 77);
  // The XOR of all image bytes, handed to each prepare request as its check value.
  std::uint8_t image_xor = 0;
  for (std::uint8_t b : image) image_xor ^= b;
  // Sends one request and waits for at least one more reply than before; it returns false when
  // none comes in time.
  const auto ask = [&](const Bytes& request, const char* address) {
    const std::size_t before = tool.received.size();
    tool.send(request, address, port);
    return wait_until([&] { return tool.received.size() > before; });
  };
  const struct {
    std::uint8_t last;
    const char* ip;
  } devices[] = {{0x61, "127.0.1.61"}, {0x62, "127.0.1.62"}, {0x63, "127.0.1.63"}};
  // Each device gets its own prepare and both pages at its own address. Every step waits for its
  // answer, so the pages arrive in order.
  for (const auto& d : devices) {
    const Mac mac = test::mac_ending(d.last);
    ASSERT_TRUE(ask(test::prepare_request(4, mac, test::kLargePageFamily, 2, image_xor), d.ip));
    for (std::uint16_t page = 0; page < 2; ++page)
      ASSERT_TRUE(ask(test::page_request(4, mac, test::kLargePageFamily, page, image), d.ip));
  }
  // All three are sent without waiting, because the check below expects no device to answer
  // EnterFirmware.
  for (const auto& d : devices)
    tool.send(test::bare_request(4, cmd::EnterFirmware, test::mac_ending(d.last)), d.ip, port);
  // Taken before Qt can deliver any reply to EnterFirmware, so such a reply would fall in the
  // range checked below.
  const std::size_t before = tool.received.size();
  tool.send(test::search_request(4), "127.0.0.1", port);
  // Two replies are expected: 0x61 from its new firmware and 0x63 from its boot loader. 0x62 stays
  // silent.
  ASSERT_TRUE(wait_until([&] { return tool.received.size() >= before + 2; }));

  std::map<std::string, TTVKDevice> searched;
  for (std::size_t i = before; i < tool.received.size(); ++i) {
    const Bytes& reply = tool.received[i].bytes;
    EXPECT_NE(reply[4], cmd::EnterFirmware) << "no boot loader answered";
    // Only search replies are decoded, keyed by MAC text.
    if (reply[4] == cmd::Search) searched[format_mac(reply.data() + 5)] = test::decode(reply);
  }
  ASSERT_EQ(searched.count("02:00:00:00:00:61"), 1u);
  EXPECT_EQ(searched["02:00:00:00:00:61"].bootloader_mode, 0);
  EXPECT_EQ(searched["02:00:00:00:00:61"].product_id, 49);
  EXPECT_EQ(searched["02:00:00:00:00:61"].fw_version_text, "v3.12");
  EXPECT_EQ(searched.count("02:00:00:00:00:62"), 0u) << "its firmware never came up";
  ASSERT_EQ(searched.count("02:00:00:00:00:63"), 1u);
  EXPECT_NE(searched["02:00:00:00:00:63"].bootloader_mode, 0) << "boot loader 2.6 stays";
  EXPECT_EQ(searched["02:00:00:00:00:63"].bl_version_text, "v2.6");
}

TEST_F(DevsimEndToEnd, faults_per_direction) {
  // dup=1 on requests makes the device handle every request twice, so each request gets two
  // replies. wrong_page=1 on replies rewrites every page acknowledgement.
  start({"--device", "version=2 product=7 mode=boot", "--request-fault", "dup=1", "--reply-fault",
         "wrong_page=1"});
  const Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  tool.send(test::prepare_request(2, mac, test::kAtmelFamily, 2, 0), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 2; })) << "a duplicated request";
  // A 128-byte page 0 for the Atmel family. After duplication, both acknowledgements still have to
  // pass the checksum and name page 1.
  tool.send(test::page_request(2, mac, test::kAtmelFamily, 0, Bytes(128, 1)), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() == 4; }));
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_TRUE(test::checksum_ok(tool.received[i].bytes));
    EXPECT_EQ(test::read_page_ack(tool.received[i].bytes).page, 1) << "the page after page 0";
  }
}

TEST_F(DevsimEndToEnd, exits_cleanly_on_sigterm) {
  start({"--demo"});
  // QProcess::terminate sends SIGTERM on Unix. A clean exit means a normal exit status and code 0.
  devsim.process().terminate();
  ASSERT_TRUE(devsim.process().waitForFinished(kProcessWaitMs));
  EXPECT_EQ(devsim.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(devsim.process().exitCode(), 0)
      << devsim.process().readAllStandardError().toStdString();
}

TEST_F(DevsimEndToEnd, exits_by_itself_when_asked_to) {
  // --once-and-exit-after 50 lets the simulator end on its own, with no signal.
  start({"--demo", "--once-and-exit-after", "50"});
  ASSERT_TRUE(devsim.process().waitForFinished(kProcessWaitMs));
  EXPECT_EQ(devsim.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(devsim.process().exitCode(), 0)
      << devsim.process().readAllStandardError().toStdString();
}

// The replay on the same loop: a request the capture holds gets its
// recorded reply from the address it came from then (the replay listens
// there too); one it does not hold gets nothing.
TEST_F(DevsimEndToEnd, a_replayed_capture_answers_from_the_recorded_address) {
  // The capture path is built from TVK_SOURCE_DIR, so the test runs from any build directory.
  start({"--replay", TVK_SOURCE_DIR "/fuzz/pcap_corpus/ping_two_devices.pcap"});
  EXPECT_TRUE(devsim.output().contains("replaying 02:00:00:00:00:01, replies from 127.0.0.1 127.0.1.1"));
  const Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  // Sent first, so that any answer to it would come ahead of the recorded reply.
  tool.send(test::eeprom_read_request(4, mac, 48, 32), "127.0.0.1", port);  // not in the capture
  tool.send(test::eeprom_read_request(4, mac, 40, 32), "127.0.0.1", port);
  // The search is sent only after the first reply arrives, so index 0 has to be the EEPROM answer.
  ASSERT_TRUE(wait_until([&] { return !tool.received.empty(); }));
  tool.send(test::search_request(2), "127.0.0.1", port);
  ASSERT_TRUE(wait_until([&] { return tool.received.size() >= 3; }));
  // Exactly three: the recorded EEPROM reply and two search replies, with nothing for the read the
  // capture lacks.
  EXPECT_EQ(tool.received.size(), 3u);
  EXPECT_EQ(tool.received[0].from, "127.0.1.1");
  EXPECT_EQ(tool.received[0].bytes[4], cmd::EepromRead);
  EXPECT_EQ(tool.received[0].bytes.size(), 44u);
  for (std::size_t i = 1; i < tool.received.size(); ++i)
    EXPECT_EQ(tool.received[i].bytes[4], cmd::Search);
}

TEST(Devsim, refuses_to_listen_outside_loopback) {
  QProcess process;
  process.start(QStringLiteral(TVK_DEVSIM_PATH), {"--demo", "--listen", "192.168.0.1"});
  ASSERT_TRUE(process.waitForFinished(kProcessWaitMs));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(process.readAllStandardError().contains("refused"));
}

}  // namespace
}  // namespace tvk::sim
