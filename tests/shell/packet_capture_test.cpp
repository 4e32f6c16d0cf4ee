/*
 * PacketCapture keeps the newest datagrams under two limits, a count and a total payload size,
 * drops the oldest first and counts what it drops. The tests store a small tag in unix_time_us so
 * the kept order can be read back with tags().
 */
#include "app/shell/packet_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvk {
namespace {

// The tag goes into both the time field and every payload byte.
PacketRecord datagram(std::uint8_t tag, std::size_t size) {
  PacketRecord p;
  p.unix_time_us = tag;
  p.payload.assign(size, tag);
  return p;
}

std::vector<int> tags(const PacketCapture& capture) {
  std::vector<int> t;
  for (const PacketRecord& p : capture.packets()) t.push_back(static_cast<int>(p.unix_time_us));
  return t;
}

TEST(PacketCapture, KeepsTheNewestWithinBothLimits) {
  struct Case {
    const char* name;
    PacketCapture::Limits limits;
    std::vector<std::size_t> sizes;  // datagram i has tag i + 1
    std::vector<int> kept;
  };
  // In the "payload bytes" case, four 10-byte datagrams under a limit of 25 keep only the last
  // two, since a third would make 30. The last case keeps the 9-byte datagram alone although it
  // exceeds the limit of 5.
  const std::vector<Case> cases = {
      {"within the limits", {5, 100}, {10, 10, 10}, {1, 2, 3}},
      {"count: the oldest go first", {3, 1000}, {1, 1, 1, 1, 1}, {3, 4, 5}},
      {"payload bytes", {100, 25}, {10, 10, 10, 10}, {3, 4}},
      {"exactly at the payload limit", {100, 20}, {10, 10}, {1, 2}},
      {"one datagram larger than the payload limit stays alone", {100, 5}, {2, 9}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketCapture capture(c.limits);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) capture.add(datagram(static_cast<std::uint8_t>(i + 1), c.sizes[i]));
    EXPECT_EQ(tags(capture), c.kept);
    for (int tag : c.kept) bytes += c.sizes[static_cast<std::size_t>(tag - 1)];
    EXPECT_EQ(capture.payload_bytes(), bytes);
    // Every datagram that is not kept counts as dropped, whichever limit removed it.
    EXPECT_EQ(capture.dropped(), c.sizes.size() - c.kept.size());
  }
}

// The default limits hold all four datagrams, and set_limits trims at once rather than on the next
// add.
TEST(PacketCapture, LoweringTheLimitsTrimsAtOnce) {
  PacketCapture capture;
  for (std::uint8_t i = 1; i <= 4; ++i) capture.add(datagram(i, 3));
  capture.set_limits({2, 1000});
  EXPECT_EQ(tags(capture), (std::vector<int>{3, 4}));
  EXPECT_EQ(capture.payload_bytes(), 6u);
  capture.clear();
  EXPECT_TRUE(capture.empty());
  EXPECT_EQ(capture.payload_bytes(), 0u);
}

}  // namespace
}  // namespace tvk
