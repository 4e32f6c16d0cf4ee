/*
 * Checks the byte-level frame helpers against hand-built bytes. A frame starts with three magic
 * bytes, a version byte and a command byte, and a sealed frame ends with the XOR of every byte
 * before it. Requests are built in a fixed-size send buffer, either by hand with build_header and
 * seal_datagram or with the chained FrameWriter, and sealing clears everything after the checksum.
 * Received datagrams are classified by check_received_frame. The tests also cover the text forms
 * of MAC, IP and version, and how choose_destination picks broadcast or unicast from product and
 * command.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "protocol/addressing.h"
#include "protocol/command_codes.h"
#include "protocol/frame.h"
#include "protocol/frame_writer.h"

namespace tvk {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Frame, search_request_is_magic_version_command_and_xor) {
  struct Case { std::uint8_t version; Bytes expected; };
  // The version 4 row is spelled in hex as a cross-check: 0x54^0x56 = 0x02, ^0x4B = 0x49, ^0x04 =
  // 0x4D, ^0x01 = 0x4C.
  const std::vector<Case> cases = {
      {2, {'T', 'V', 'K', 2, 1, 'T' ^ 'V' ^ 'K' ^ 2 ^ 1}},
      {3, {'T', 'V', 'K', 3, 1, 'T' ^ 'V' ^ 'K' ^ 3 ^ 1}},
      {4, {0x54, 0x56, 0x4B, 0x04, 0x01, 0x4C}},
  };
  for (const auto& c : cases) {
    const auto request = build_search_request(c.version);
    EXPECT_EQ(Bytes(request.begin(), request.end()), c.expected) << "version " << int(c.version);
  }
}

TEST(Frame, xor_checksum_of_byte_vectors) {
  struct Case { Bytes bytes; int count; std::uint8_t expected; };
  // The count, not the vector size, limits what is read. A count of zero or below gives 0 even
  // over 0xFF, and {AA, AA, 01} with count 2 gives AA^AA = 0 because the 01 is never read.
  const std::vector<Case> cases = {
      {{}, 0, 0},
      {{0xFF}, 0, 0},
      {{0xFF}, -3, 0},
      {{0x12}, 1, 0x12},
      {{0x0F, 0xF0}, 2, 0xFF},
      {{0xAA, 0xAA, 0x01}, 3, 0x01},
      {{0xAA, 0xAA, 0x01}, 2, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xor_checksum(c.bytes.data(), c.count), c.expected);
}

// build_header returns 4, the index of the command byte. The MAC then fills indices 5 to 10.
// seal_datagram(buffer, 14) writes the XOR of bytes 0 to 14 at index 15 and returns 16, that is
// last index + 2. Every byte from 16 on must be zero although the buffer was filled with 0xEE,
// while the untouched bytes 11 and 13 keep 0xEE and are covered by the checksum.
TEST(Frame, request_ending_at_index_14_is_sent_as_16_bytes_from_a_zeroed_buffer) {
  std::array<std::uint8_t, kSendBufferSize> buffer;
  buffer.fill(0xEE);
  EXPECT_EQ(build_header(buffer, 4, cmd::EepromRead), 4);
  const Mac mac{2, 0, 0, 0x12, 0xAB, 0xFF};
  std::copy(mac.begin(), mac.end(), buffer.begin() + 5);
  buffer[12] = 0x28;
  buffer[14] = 0x20;
  const int length = seal_datagram(buffer, 14);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(buffer[15], xor_checksum(buffer.data(), 15));
  for (std::size_t i = 16; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{'T', 'V', 'K', 4, 13}));
}

// Positions are traced as follows: header 5 bytes, MAC 6 (now 11), u16be 0x0102 as 1,2, u16le as
// 2,1 (now 15), three data bytes (now 18). seal puts the checksum at 18, returns 19 and zeroes the
// last five bytes.
TEST(FrameWriter, fields_in_order_on_a_cleared_buffer_and_what_does_not_fit_is_dropped) {
  std::array<std::uint8_t, 24> buffer;
  buffer.fill(0xEE);
  FrameWriter w(buffer);
  const std::array<std::uint8_t, 3> data{7, 8, 9};
  w.header(3, cmd::PageWrite).mac(Mac{1, 2, 3, 4, 5, 6}).u16be(0x0102).u16le(0x0102).bytes(data);
  EXPECT_EQ(w.position(), 18);
  EXPECT_FALSE(w.overflowed());
  const int length = w.seal();
  EXPECT_EQ(length, 19);
  const Bytes expected = {'T', 'V', 'K', 3, 4, 1, 2, 3, 4, 5, 6, 1, 2, 2, 1, 7, 8, 9};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 18), expected);
  EXPECT_EQ(buffer[18], xor_checksum(buffer.data(), 18));
  EXPECT_EQ(Bytes(buffer.begin() + 19, buffer.end()), Bytes(5, 0)) << "the rest is cleared";

  // A field longer than the room left: the part that fits, then nothing.
  const std::array<std::uint8_t, 8> long_field{21, 22, 23, 24, 25, 26, 27, 28};
  // A second writer on the same 24-byte buffer reaches 11 after header and MAC, and the first
  // field fills 11 to 18. Only five bytes of the second field fit (19 to 23), so position stops at
  // 24 and overflowed is set. seal is not called, so nothing is cleared.
  FrameWriter full(buffer);
  full.header(3, cmd::PageWrite).mac(Mac{1, 2, 3, 4, 5, 6}).bytes(long_field).bytes(long_field);
  EXPECT_TRUE(full.overflowed());
  EXPECT_EQ(full.position(), 24);
  EXPECT_EQ(Bytes(buffer.begin() + 11, buffer.end()), (Bytes{21, 22, 23, 24, 25, 26, 27, 28, 21, 22, 23, 24, 25}));
}

TEST(Frame, received_frame_checks) {
  // Appends the XOR of every byte, giving the same shape that seal produces.
  auto sealed = [](Bytes d) {
    std::uint8_t sum = 0;
    for (auto b : d) sum ^= b;
    d.push_back(sum);
    return d;
  };
  struct Case { const char* what; Bytes datagram; FrameCheck expected; };
  // Bit 4 of byte 11 is flipped after sealing. The header stays valid, so only the checksum test
  // can catch it.
  Bytes flipped = sealed({'T', 'V', 'K', 3, 2, 1, 2, 3, 4, 5, 6, 0});
  flipped[11] ^= 0x10;
  const std::vector<Case> cases = {
      {"good version 2", sealed({'T', 'V', 'K', 2, 1}), FrameCheck::Ok},
      {"good version 4", sealed({'T', 'V', 'K', 4, 9, 1, 2, 3, 4, 5, 6, 0}), FrameCheck::Ok},
      {"version 5", sealed({'T', 'V', 'K', 5, 1}), FrameCheck::BadMagicOrVersion},
      {"version 1", sealed({'T', 'V', 'K', 1, 1}), FrameCheck::BadMagicOrVersion},
      {"wrong magic", sealed({'T', 'V', 'X', 3, 1}), FrameCheck::BadMagicOrVersion},
      {"empty", {}, FrameCheck::BadMagicOrVersion},
      {"one flipped payload bit", flipped, FrameCheck::ChecksumError},
  };
  for (const auto& c : cases) {
    // rx is zeroed and sized like the real receive buffer, and the length is passed separately.
    // The "empty" case therefore has length 0 over zero bytes and must be rejected as bad magic or
    // version. Versions 1 and 5 are refused and 2 to 4 accepted.
    std::array<std::uint8_t, kReceiveBufferSize> rx{};
    std::copy(c.datagram.begin(), c.datagram.end(), rx.begin());
    EXPECT_EQ(check_received_frame(rx.data(), static_cast<int>(c.datagram.size())), c.expected)
        << c.what;
  }
}

TEST(Frame, text_forms) {
  const std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF};
  // Hex digits come out upper case and two per byte, and the separator defaults to a colon.
  EXPECT_EQ(format_mac(mac), "02:00:00:12:AB:FF");
  EXPECT_EQ(format_mac(mac, '-'), "02-00-00-12-AB-FF");
  const std::uint8_t ip[4] = {192, 168, 0, 2};
  EXPECT_EQ(format_dotted(ip), "192.168.0.2");
  EXPECT_EQ(format_version(2, 7), "v2.7");
  EXPECT_EQ(format_version(255, 255), "v255.255");
}

// The result depends on the product number as well as the command. Product 49 sends EepromRead
// unicast but SaveConfig broadcast, and products 4, 189 and 250 broadcast even commands that
// others send unicast.
TEST(Addressing, destination_by_family_and_command) {
  const std::string ip = "192.168.0.9";
  const Destination broadcast{true, {}};
  const Destination unicast{false, ip};
  struct Case { std::uint16_t product; std::uint8_t command; Destination expected; };
  std::vector<Case> cases = {
      {4, cmd::EepromRead, broadcast},       // Atmel: always broadcast
      {189, cmd::PageWrite, broadcast},
      {250, cmd::EnterFirmware, broadcast},
      {49, cmd::EepromRead, unicast},        // ColdFire
      {17, cmd::PageWrite, unicast},         // Freescale
      {49, cmd::SaveConfig, broadcast},
  };
  // A product in no family: broadcast exactly for 1, 2, 5, 9, 10 and 12.
  for (std::uint8_t c = 1; c <= 15; ++c) {
    // Product 144 falls in no family. The loop covers commands 1 to 15 and expects broadcast for
    // exactly six of them.
    const bool bc = c == 1 || c == 2 || c == 5 || c == 9 || c == 10 || c == 12;
    cases.push_back({144, c, bc ? broadcast : unicast});
  }
  for (const auto& c : cases)
    EXPECT_EQ(choose_destination(c.command, c.product, ip), c.expected)
        << "product " << c.product << " command " << int(c.command);
}

}  // namespace
}  // namespace tvk
