#pragma once
// Builds one request in a send buffer: the buffer is cleared first, so every
// byte a request does not set is 0; fields follow each other in the order
// they are written, each with its width and byte order, and seal() appends
// the checksum. Offsets are never written by hand:
//
//   FrameWriter w(buffer);
//   w.header(version, cmd::SaveConfig).mac(device_mac).ipv4(ip).u16be(port);
//   const int length = w.seal();

#include <array>
#include <cstdint>
#include <span>

#include "protocol/command_codes.h"
#include "protocol/frame.h"

namespace tvk {

class FrameWriter {
 public:
  explicit FrameWriter(std::span<std::uint8_t> buffer);

  FrameWriter& header(std::uint8_t version, Command command);
  FrameWriter& mac(const Mac& mac);
  FrameWriter& u8(std::uint8_t value);
  FrameWriter& u16be(std::uint16_t value);
  FrameWriter& u16le(std::uint16_t value);
  FrameWriter& ipv4(const std::array<std::uint8_t, 4>& address);
  FrameWriter& bytes(std::span<const std::uint8_t> data);

  // Appends the XOR of everything written so far and returns the datagram's
  // length.
  int seal();

  // Index of the next byte to be written.
  int position() const { return position_; }
  // True when a field did not fit the buffer (the field was dropped).
  bool overflowed() const { return overflowed_; }

 private:
  void put(std::uint8_t byte);

  std::span<std::uint8_t> buffer_;
  int position_ = 0;
  bool overflowed_ = false;
};

}  // namespace tvk
