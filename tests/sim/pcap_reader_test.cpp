/*
 * Tests read_pcap and read_pcap_file, which turn a pcap capture either into numbered
 * CapturedDatagram entries holding each UDP packet, or into an error that names the record and the
 * cause. The reference capture comes from the tool's own writer, pcap_file_bytes, applied to two
 * packets, so the first test is a round trip. The other tests either build a big-endian Ethernet
 * capture by hand or spoil the reference bytes at fixed offsets, then compare the start of the
 * error text.
 */
#include "sim/replay/pcap_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/pcap_file.h"

namespace tvk::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets in a capture the tool wrote: the first record's header, its IPv4
// header and its UDP header.
constexpr std::size_t kRecord1 = 24;
// The record header is 16 bytes and the IPv4 header 20, so record 1's UDP header begins at 60.
constexpr std::size_t kIp1 = kRecord1 + 16;
constexpr std::size_t kUdp1 = kIp1 + 20;

// The function-local static keeps the packets alive for the references the tests hold. The reply
// follows the request by 2500 us.
const std::deque<PacketRecord>& tool_packets() {
  static const std::deque<PacketRecord> packets = {
      {PacketRecord::Direction::Sent, 1'700'000'000'123'456, {127, 0, 0, 1}, 50124, {127, 0, 1, 1}, 50123,
       {'T', 'V', 'K', 4, 9, 1, 2, 3, 4, 5, 6, 7}},
      {PacketRecord::Direction::Received, 1'700'000'000'125'956, {127, 0, 1, 1}, 50123, {127, 0, 0, 1}, 50124,
       {'T', 'V', 'K', 4, 9}},
  };
  return packets;
}

// Built anew on each call, so every case can spoil its own copy.
Bytes tool_capture() {
  const std::string file = pcap_file_bytes(tool_packets());
  return Bytes(file.begin(), file.end());
}

// Patches a little-endian 32-bit field, the byte order of the file and record headers in the
// tool's capture.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Patches a big-endian 16-bit field, as the IPv4 and UDP headers use.
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

TEST(PcapReader, ReadsBackWhatTheToolWrote) {
  const PcapReadResult result = read_pcap(tool_capture());
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.datagrams.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const PacketRecord& want = tool_packets()[i];
    const CapturedDatagram& got = result.datagrams[i];
    // Records are numbered from 1.
    EXPECT_EQ(got.record, i + 1);
    EXPECT_EQ(got.packet.unix_time_us, want.unix_time_us);
    EXPECT_EQ(got.packet.source, want.source);
    EXPECT_EQ(got.packet.source_port, want.source_port);
    EXPECT_EQ(got.packet.destination, want.destination);
    EXPECT_EQ(got.packet.destination_port, want.destination_port);
    EXPECT_EQ(got.packet.payload, want.payload);
  }
  const Bytes capture = tool_capture();
  // A file holding only the 24-byte file header is valid.
  EXPECT_TRUE(read_pcap(Bytes(capture.begin(), capture.begin() + 24)).ok())
      << "a capture without records is read (and holds no datagram)";
}

// tcpdump on a big-endian machine, nanosecond timestamps, Ethernet with a
// VLAN tag and padding after the IPv4 packet.
TEST(PcapReader, ReadsBigEndianNanosecondEthernetCaptures) {
  const Bytes capture = tool_capture();
  // 20 bytes of IPv4 header, 8 of UDP header and the first packet's 12-byte payload: the whole IP
  // packet of record 1.
  const Bytes ip_udp(capture.begin() + kIp1, capture.begin() + kIp1 + 20 + 8 + 12);
  // A link-layer header with a VLAN tag, put in front of the copied packet.
  Bytes frame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x81, 0x00, 0x00, 0x05, 0x08, 0x00};
  frame.insert(frame.end(), ip_udp.begin(), ip_udp.end());
  // The payload is expected without these six bytes, so the reader has to take the length from the
  // IPv4 and UDP headers, not from the frame's end.
  frame.resize(frame.size() + 6, 0);  // padding to the shortest Ethernet frame
  Bytes file = {0xA1, 0xB2, 0x3C, 0x4D, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1};
  // The frame fits in one byte, so both record lengths are written as the low byte of big-endian
  // 32-bit fields.
  const auto length = static_cast<std::uint8_t>(frame.size());
  const Bytes record = {0x65, 0x53, 0xF1, 0x00, 0x00, 0x00, 0x03, 0xE8, 0, 0, 0, length, 0, 0, 0, length};
  file.insert(file.end(), record.begin(), record.end());
  file.insert(file.end(), frame.begin(), frame.end());

  const PcapReadResult result = read_pcap(file);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.datagrams.size(), 1u);
  const PacketRecord& got = result.datagrams[0].packet;
  EXPECT_EQ(got.unix_time_us, 1'700'000'000'000'001);
  EXPECT_EQ(got.destination_port, 50123);
  EXPECT_EQ(got.payload, tool_packets()[0].payload);
}

TEST(PcapReader, RefusesWhatItCannotReadSayingWhy) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    std::string message;
  };
  // Record 2 announces 20 + 8 + 5 = 33 bytes, so removing the last byte leaves 32. Record 1 holds
  // 40 bytes, which is beyond a snapshot length patched to 30. The expected text shows the
  // snapshot length held to 262144 even though the header gives 0xFFFFFFFF. In the IPv4 cases,
  // 0x44 gives a 16-byte header and 0x4F a 60-byte one, and a total length of 27 is below 20 + 8.
  // UDP lengths 21 and 7 fall outside 8 to 20.
  const std::vector<Case> cases = {
      {"empty file", [](Bytes& b) { b.clear(); }, "not a pcap capture: only 0 bytes"},
      {"wrong magic", [](Bytes& b) { b[0] = 'P'; }, "not a pcap capture: unknown magic number"},
      {"pcapng", [](Bytes& b) { put_le32(b, 0, 0x0A0D0D0A); }, "a pcapng capture, which is not read"},
      {"file header cut", [](Bytes& b) { b.resize(10); }, "pcap file header cut short: 10 of 24 bytes"},
      {"format version 3", [](Bytes& b) { b[4] = 3; }, "pcap format version 3 is not read"},
      {"unknown link type", [](Bytes& b) { put_le32(b, 20, 147); }, "link type 147 is not read"},
      {"record header cut", [](Bytes& b) { b.resize(b.size() + 5, 0); },
       "record 3: record header cut short: 5 of 16 bytes"},
      {"record cut", [](Bytes& b) { b.pop_back(); }, "record 2: truncated: 33 bytes announced, 32 in the file"},
      {"beyond the snapshot length", [](Bytes& b) { put_le32(b, 16, 30); },
       "record 1: captured length 40 is beyond the snapshot length 30"},
      {"absurd length", [](Bytes& b) { put_le32(b, 16, 0xFFFFFFFF), put_le32(b, kRecord1 + 8, 0xFFFFFFF0); },
       "record 1: captured length 4294967280 is beyond the snapshot length 262144"},
      {"IPv6", [](Bytes& b) { b[kIp1] = 0x60; }, "record 1: not IPv4 (IP version 6)"},
      {"TCP", [](Bytes& b) { b[kIp1 + 9] = 6; }, "record 1: IPv4 protocol 6, not UDP"},
      {"IPv4 header too short", [](Bytes& b) { b[kIp1] = 0x44; }, "record 1: IPv4 header length 16 is below 20"},
      {"IPv4 header beyond the record", [](Bytes& b) { b[kIp1] = 0x4F; },
       "record 1: IPv4 header cut short: 40 of 60 bytes"},
      {"IPv4 packet beyond the record", [](Bytes& b) { put_be16(b, kIp1 + 2, 41); },
       "record 1: IPv4 packet of 41 bytes, only 40 captured"},
      {"no room for UDP", [](Bytes& b) { put_be16(b, kIp1 + 2, 27); },
       "record 1: IPv4 total length 27 leaves no room for the UDP header"},
      {"fragment", [](Bytes& b) { b[kIp1 + 6] = 0x20; }, "record 1: a fragment of an IPv4 packet"},
      {"UDP length too long", [](Bytes& b) { put_be16(b, kUdp1 + 4, 21); },
       "record 1: UDP length 21 does not fit the IPv4 packet of 40 bytes"},
      {"UDP length too short", [](Bytes& b) { put_be16(b, kUdp1 + 4, 7); }, "record 1: UDP length 7 does not fit"},
      {"Ethernet ARP", [](Bytes& b) {
         // Link type 1 is Ethernet. A 14-byte header with the ARP EtherType goes in before the IP
         // bytes, and the captured length grows to 40 + 14.
         put_le32(b, 20, 1);
         const Bytes ethernet = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x08, 0x06};
         b.insert(b.begin() + kIp1, ethernet.begin(), ethernet.end());
         put_le32(b, kRecord1 + 8, 40 + 14);
       },
       "record 1: not IPv4 (EtherType 0x0806)"},
      {"Linux cooked header cut", [](Bytes& b) {
         // Link type 113 with a captured length of 10, and the file cut to match, leaves a record
         // shorter than that link-layer header.
         put_le32(b, 20, 113);
         put_le32(b, kRecord1 + 8, 10);
         b.resize(kIp1 + 10);
       },
       "record 1: link-layer header cut short (10 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = tool_capture();
    c.spoil(file);
    const PcapReadResult result = read_pcap(file);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.datagrams.empty());
    // Only the start of the message is compared, so the reader may follow it with more detail.
    EXPECT_EQ(result.error.substr(0, c.message.size()), c.message) << result.error;
  }
}

TEST(PcapReader, AFileThatIsNotThereIsRefused) {
  const PcapReadResult result = read_pcap_file("/nonexistent/capture.pcap");
  EXPECT_FALSE(result.ok());
  // rfind from position 0 is a prefix test: the error has to begin with the path.
  EXPECT_EQ(result.error.rfind("cannot read /nonexistent/capture.pcap", 0), 0u) << result.error;
}

}  // namespace
}  // namespace tvk::sim
