#pragma once
// One datagram as it went over the wire, with both ends and the wall-clock
// time: what a capture of the tool's traffic holds.

#include <array>
#include <cstdint>
#include <vector>

namespace tvk {

using Ipv4Address = std::array<std::uint8_t, 4>;

struct PacketRecord {
  enum class Direction { Sent, Received };
  Direction direction = Direction::Sent;
  std::int64_t unix_time_us = 0;  // microseconds since 1970-01-01 UTC
  Ipv4Address source{};           // 0.0.0.0 where the system chose it
  std::uint16_t source_port = 0;
  Ipv4Address destination{};
  std::uint16_t destination_port = 0;
  std::vector<std::uint8_t> payload;
};

}  // namespace tvk
