/*
 * pcap_file_bytes turns PacketRecords into the bytes of a pcap file with microsecond timestamps
 * and a raw IPv4 link type. The file is a 24-byte global header, then for each datagram a 16-byte
 * record header, a 20-byte IPv4 header, an 8-byte UDP header and the payload. The IPv4 and UDP
 * headers are built from each record's addresses and ports, with both checksums filled in.
 * save_pcap_file writes those bytes to a path and returns an empty string or error text.
 */
#include "app/shell/pcap_file.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/shell/temp_folder.h"

namespace tvk {
namespace {

using shell_test::read_bytes;
using shell_test::TempFolder;

// Each int is packed as one raw byte, not as hex text.
std::string hex_bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The arguments follow PacketRecord's member order, so the braces fill the aggregate directly.
PacketRecord packet(PacketRecord::Direction direction, std::int64_t time_us, Ipv4Address from,
                    std::uint16_t from_port, Ipv4Address to, std::uint16_t to_port,
                    std::vector<std::uint8_t> payload) {
  return {direction, time_us, from, from_port, to, to_port, std::move(payload)};
}

// The one's complement sum of 16-bit big-endian words, folded: 0xFFFF over
// a header whose checksum is right.
unsigned folded_sum(const std::string& bytes, std::size_t from, std::size_t length, unsigned sum = 0) {
  for (std::size_t i = 0; i < length; i += 2) {
    const unsigned high = static_cast<std::uint8_t>(bytes[from + i]);
    // An odd last byte is paired with a zero low byte, as the checksum rule pads it.
    const unsigned low = i + 1 < length ? static_cast<std::uint8_t>(bytes[from + i + 1]) : 0;
    sum += high << 8 | low;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

unsigned be16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at]) << 8 | static_cast<std::uint8_t>(bytes[at + 1]));
}
// The pcap header fields are little-endian, while be16 reads the big-endian network fields.
unsigned le32(const std::string& bytes, std::size_t at) {
  unsigned v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// Two datagrams, one each way, byte for byte (checksums worked out apart
// from this code).
TEST(PcapFile, GlobalHeaderAndRecordsAreTheKnownBytes) {
  const std::deque<PacketRecord> packets = {
      packet(PacketRecord::Direction::Sent, 1'700'000'000'123'456, {10, 1, 2, 3}, 50124, {10, 1, 2, 99}, 50123,
             {0x54, 0x56, 0x4B, 0x04, 0x01}),
      packet(PacketRecord::Direction::Received, 1'700'000'000'125'956, {10, 1, 2, 99}, 50123, {10, 1, 2, 3},
             50124, {0x54, 0x56, 0x4B, 0x04, 0x01, 0x02}),
  };
  const std::string global = hex_bytes({0xD4, 0xC3, 0xB2, 0xA1,  // magic, microseconds
                                        0x02, 0x00, 0x04, 0x00,  // version 2.4
                                        0, 0, 0, 0, 0, 0, 0, 0,  // UTC, accuracy
                                        0xFF, 0xFF, 0x00, 0x00,  // snapshot length 65535
                                        101, 0, 0, 0});          // LINKTYPE_RAW
  const std::string first = hex_bytes({
      0x00, 0xF1, 0x53, 0x65, 0x40, 0xE2, 0x01, 0x00, 0x21, 0, 0, 0, 0x21, 0, 0, 0,  // 1700000000 s, 123456 us, 33, 33
      0x45, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x40, 0x11, 0x62, 0x65,       // IPv4, id 0, TTL 64, UDP, checksum
      10, 1, 2, 3, 10, 1, 2, 99,                                                     // addresses
      0xC3, 0xCC, 0xC3, 0xCB, 0x00, 0x0D, 0xBF, 0x79,                                // 50124 -> 50123, 13, checksum
      0x54, 0x56, 0x4B, 0x04, 0x01});
  const std::string second = hex_bytes({
      0x00, 0xF1, 0x53, 0x65, 0x04, 0xEC, 0x01, 0x00, 0x22, 0, 0, 0, 0x22, 0, 0, 0,
      0x45, 0x00, 0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x62, 0x63,  // id 1
      10, 1, 2, 99, 10, 1, 2, 3,
      0xC3, 0xCB, 0xC3, 0xCC, 0x00, 0x0E, 0xBF, 0x75,
      0x54, 0x56, 0x4B, 0x04, 0x01, 0x02});
  EXPECT_EQ(pcap_file_bytes(packets), global + first + second);
  // An empty list gives the global header alone.
  EXPECT_EQ(pcap_file_bytes({}), global);
}

// Each case writes one datagram and checks the record header, both length fields, both checksums
// and the payload.
TEST(PcapFile, EveryRecordHasConsistentLengthsAndValidChecksums) {
  struct Case {
    const char* name;
    std::int64_t time_us;
    Ipv4Address from;
    std::vector<std::uint8_t> payload;
    unsigned seconds;
    unsigned microseconds;
  };
  std::vector<std::uint8_t> page(526);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  // time_us splits into whole seconds and the microsecond remainder, so 5'000'000'250'000 gives
  // 5'000'000 s and 250'000 us. A time before 1970 is written as 0 and 0.
  const std::vector<Case> cases = {
      {"empty payload", 1'000'000, {127, 0, 0, 1}, {}, 1, 0},
      {"odd length", 999'999, {127, 0, 0, 1}, {0xFF}, 0, 999'999},
      {"source chosen by the system", 1'700'000'000'000'001, {0, 0, 0, 0}, {0x54, 0x56, 0x4B, 4, 1, 0}, 1'700'000'000, 1},
      {"a firmware page", 5'000'000'250'000, {192, 168, 100, 254}, page, 5'000'000, 250'000},
      {"largest received datagram", 0, {10, 0, 0, 1}, std::vector<std::uint8_t>(1301, 0xA5), 0, 0},
      {"before 1970", -5'000'000, {10, 0, 0, 1}, {1, 2}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pcap_file_bytes(
        {packet(PacketRecord::Direction::Sent, c.time_us, c.from, 50124, {127, 0, 1, 31}, 50123, c.payload)});
    // The record header fills offsets 24 to 39, as the le32 reads below show, so the IPv4 header
    // starts at 40.
    const std::size_t ip = kPcapGlobalHeaderSize + kPcapRecordHeaderSize;
    const std::size_t udp = ip + 20;
    // The total is 20 bytes of IPv4 header, plus 8 of UDP header, plus the payload; for the
    // 526-byte page that is 554.
    const std::size_t total = 28 + c.payload.size();
    ASSERT_EQ(file.size(), ip + total);
    EXPECT_EQ(le32(file, 24), c.seconds);
    EXPECT_EQ(le32(file, 28), c.microseconds);
    // Captured length equals original length, so even the 1301-byte payload is written whole.
    EXPECT_EQ(le32(file, 32), total);
    EXPECT_EQ(le32(file, 36), total);
    EXPECT_EQ(be16(file, ip + 2), total);
    // A header with a correct checksum sums to 0xFFFF when its checksum field is included.
    EXPECT_EQ(folded_sum(file, ip, 20), 0xFFFFu) << "IPv4 header checksum";
    EXPECT_EQ(be16(file, udp + 4), 8 + c.payload.size());
    // UDP: pseudo header (addresses, protocol 17, UDP length) plus the datagram.
    const unsigned pseudo = folded_sum(file, ip + 12, 8, 17 + static_cast<unsigned>(8 + c.payload.size()));
    EXPECT_EQ(folded_sum(file, udp, 8 + c.payload.size(), pseudo), 0xFFFFu) << "UDP checksum";
    EXPECT_EQ(file.substr(udp + 8), std::string(c.payload.begin(), c.payload.end()));
  }
}

TEST(PcapFile, AUdpChecksumOfZeroIsWrittenAsAllOnes) {
  // This payload makes the sum come out at 0, which on the wire means "no
  // checksum".
  const std::string file = pcap_file_bytes(
      {packet(PacketRecord::Direction::Sent, 0, {10, 1, 2, 3}, 50124, {10, 1, 2, 99}, 50123, {0x5F, 0xDA})});
  // Offset 6 within the UDP header is its checksum field.
  EXPECT_EQ(be16(file, kPcapGlobalHeaderSize + kPcapRecordHeaderSize + 20 + 6), 0xFFFFu);
}

// An existing file is overwritten, and success is the empty string. A path under a folder that
// does not exist gives error text naming that folder.
TEST(PcapFile, SavingReplacesTheFileOrReportsTheError) {
  TempFolder folder;
  const std::deque<PacketRecord> packets = {
      packet(PacketRecord::Direction::Sent, 1, {127, 0, 0, 1}, 50124, {127, 0, 1, 1}, 50123, {1, 2, 3})};
  const std::string path = folder.file("trace.pcap");
  shell_test::write_bytes(path, "older content");
  EXPECT_EQ(save_pcap_file(path, packets), "");
  EXPECT_EQ(read_bytes(path), pcap_file_bytes(packets));

  const std::string error = save_pcap_file(folder.file("missing/trace.pcap"), packets);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace tvk
