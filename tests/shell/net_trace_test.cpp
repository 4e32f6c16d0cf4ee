/*
 * trace_line renders one traced UDP datagram as a single text line. The line has a head with the
 * direction, tick, length and CA number, then each byte as "0x", two uppercase hex digits and a
 * blank. Only the first min(length, capacity) bytes are printed, and none for a null buffer or a
 * negative length, while Len() always shows the length as given. Capacity is passed apart from
 * length so that a length larger than the buffer is bounded.
 */
#include "app/shell/net_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tvk {
namespace {

struct TraceCase {
  const char* name;
  const char* direction;
  std::uint32_t tick;
  std::vector<std::uint8_t> buffer;  // exactly `capacity` bytes on the heap
  // This may be larger than the buffer or negative, and only the printed bytes are bounded by
  // capacity.
  int length;
  unsigned pending_op;
  std::string line;
};

TEST(TraceLine, Cases) {
  const std::vector<TraceCase> cases = {
      {"example", "RX", 987, {0x01, 0xA0, 0xFF}, 3, 6,
       "-- RX Time(987) UDP Len(3) CA(6): 0x01 0xA0 0xFF "},
      {"empty datagram", "TX", 0, {0x55, 0x66}, 0, 1, "-- TX Time(0) UDP Len(0) CA(1): "},
      {"nothing pending", "RX", 5, {0x54}, 1, 0, "-- RX Time(5) UDP Len(1) CA(0): 0x54 "},
      {"tick above 2^31", "RX", 2147483648u, {}, 0, 13,
       "-- RX Time(2147483648) UDP Len(0) CA(13): "},
      {"largest tick", "TX", 4294967295u, {0x0A}, 1, 15,
       "-- TX Time(4294967295) UDP Len(1) CA(15): 0x0A "},
      {"shorter than buffer", "TX", 1, {0x54, 0x56, 0x4B, 0x02, 0x01, 0x00}, 4, 1,
       "-- TX Time(1) UDP Len(4) CA(1): 0x54 0x56 0x4B 0x02 "},
      {"longer than buffer", "RX", 7, {0x09, 0x0F, 0x10, 0xF0}, 1030, 4,
       "-- RX Time(7) UDP Len(1030) CA(4): 0x09 0x0F 0x10 0xF0 "},
      {"receive error length", "RX", 7, {0x01}, -1, 0, "-- RX Time(7) UDP Len(-1) CA(0): "},
  };
  for (const TraceCase& c : cases) {
    // A heap copy of exactly the capacity, so that reading past it is caught.
    const auto capacity = static_cast<int>(c.buffer.size());
    // An empty buffer still gets a one-byte block, but the capacity passed stays 0, so none of it
    // may be printed.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.buffer.size() + (c.buffer.empty() ? 1 : 0)]);
    std::copy(c.buffer.begin(), c.buffer.end(), exact.get());
    EXPECT_EQ(trace_line(c.direction, c.tick, exact.get(), capacity, c.length, c.pending_op), c.line)
        << c.name;
  }
}

// With no buffer only the head is written, even though Len(12) claims twelve bytes.
TEST(TraceLine, NullBufferGivesHeadOnly) {
  EXPECT_EQ(trace_line("RX", 1, nullptr, 0, 12, 2), "-- RX Time(1) UDP Len(12) CA(2): ");
}

TEST(TraceLine, EveryByteValue) {
  std::vector<std::uint8_t> bytes(256);
  std::string expected_bytes;
  for (int i = 0; i < 256; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    char piece[8];
    std::snprintf(piece, sizeof piece, "0x%02X ", i);
    expected_bytes += piece;
  }
  EXPECT_EQ(trace_line("TX", 42, bytes.data(), 256, 256, 4),
            "-- TX Time(42) UDP Len(256) CA(4): " + expected_bytes);
}

// Example: the head is 36 characters and each of the 526 bytes takes 5 ("0xAB "), so the line is
// 36 + 2630 = 2666 characters, all on one line.
TEST(TraceLine, PageRequestIsOneLineOfFiveCharactersPerByte) {
  std::vector<std::uint8_t> buffer(1024, 0xAB);
  const std::string line = trace_line("TX", 100, buffer.data(), 1024, 526, 4);
  const std::string head = "-- TX Time(100) UDP Len(526) CA(4): ";
  ASSERT_EQ(line.size(), head.size() + 5 * 526);
  EXPECT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.substr(line.size() - 10), "0xAB 0xAB ");
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tvk
