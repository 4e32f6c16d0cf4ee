#pragma once
// Small helpers shared by the simulator tests.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"
#include "protocol/command_codes.h"
#include "sim/sim_device.h"
#include "tests/support/fake_transport.h"

namespace tvk::sim::test {

using tvk::test::make_datagram;

inline constexpr std::array<std::uint8_t, 3> kProtocolVersions{2, 3, 4};

inline Mac mac_ending(std::uint8_t last) { return {0x02, 0x00, 0x00, 0x00, 0x00, last}; }

// The name query / EEPROM block read: address and count high byte first.
inline Bytes eeprom_read_request(std::uint8_t version, const Mac& mac, std::uint16_t address,
                                 std::uint16_t count) {
  return make_datagram(
      version, cmd::EepromRead, mac,
      {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
       static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)});
}

inline Bytes search_request(std::uint8_t version) {
  const auto request = build_search_request(version);
  return {request.begin(), request.end()};
}

// A received datagram in a zero-padded receive buffer, as the tool reads it.
struct Received {
  explicit Received(const Bytes& bytes) : length(static_cast<int>(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
  }
  Datagram datagram() const { return {buffer.data(), length}; }
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  int length;
};

// Decodes a search reply the way the tool does.
inline TTVKDevice decode(const Bytes& reply) {
  DeviceTable table;
  const Received received(reply);
  decode_search_reply(table, received.datagram(), false);
  return table.records[0];
}

inline bool checksum_ok(const Bytes& bytes) {
  return check_received_frame(Received(bytes).buffer.data(), static_cast<int>(bytes.size())) ==
         FrameCheck::Ok;
}

}  // namespace tvk::sim::test
