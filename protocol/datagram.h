#pragma once
// A received datagram, read safely: it lives in the zero-padded receive
// buffer, and reads beyond the buffer give 0, so a short reply never reads
// what it does not carry.

#include <cstdint>

#include "protocol/command_codes.h"

namespace tvk {

struct Datagram {
  const std::uint8_t* bytes;
  int length;

  std::uint8_t at(int i) const { return (i >= 0 && i < kReceiveBufferSize) ? bytes[i] : 0; }
  std::uint16_t u16be(int i) const { return static_cast<std::uint16_t>(at(i) << 8 | at(i + 1)); }
  std::uint16_t u16le(int i) const { return static_cast<std::uint16_t>(at(i) | at(i + 1) << 8); }

  std::uint8_t version() const { return at(3); }
  std::uint8_t command() const { return at(4); }
  std::uint8_t status() const { return at(11); }
  const std::uint8_t* mac() const { return bytes + 5; }
};

}  // namespace tvk
