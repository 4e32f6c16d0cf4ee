#pragma once
// The datagrams of the run as they went over the wire, for saving as a
// capture file: the newest ones, up to a number and a total payload size.

#include <cstddef>
#include <deque>

#include "protocol/packet_record.h"

namespace tvk {

class PacketCapture {
 public:
  struct Limits {
    std::size_t max_packets;
    std::size_t max_payload_bytes;
  };
  // The last 100,000 datagrams, oldest dropped first: hours of searching or
  // several firmware updates (two datagrams per page). The payload limit,
  // 64 MiB, caps the memory a flood of the largest datagrams (1301 bytes)
  // could take; 100,000 firmware page requests of about 530 bytes (53 MB)
  // still fit, so in practice the count decides.
  static constexpr Limits kDefaultLimits{100'000, 64u * 1024 * 1024};

  explicit PacketCapture(Limits limits = kDefaultLimits) : limits_(limits) {}

  // Keeps a copy; drops the oldest datagrams while a limit is exceeded (a
  // single datagram larger than the payload limit is kept alone).
  void add(const PacketRecord& packet);
  void clear();

  const std::deque<PacketRecord>& packets() const { return packets_; }
  std::size_t size() const { return packets_.size(); }
  bool empty() const { return packets_.empty(); }
  std::size_t payload_bytes() const { return payload_bytes_; }
  // How many datagrams were dropped to stay within the limits.
  std::size_t dropped() const { return dropped_; }

  const Limits& limits() const { return limits_; }
  void set_limits(Limits limits);

 private:
  void trim();

  Limits limits_;
  std::deque<PacketRecord> packets_;
  std::size_t payload_bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace tvk
