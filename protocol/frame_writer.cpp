/*
 * Writes a request field by field into the caller's buffer and tracks the next index. Every write
 * goes through put() or bytes(), which drop what does not fit and set overflowed_. seal() then
 * appends the XOR of all bytes written so far.
 */
#include "protocol/frame_writer.h"

#include <algorithm>

namespace tvk {

FrameWriter::FrameWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
}

void FrameWriter::put(std::uint8_t byte) {
  if (position_ >= static_cast<int>(buffer_.size())) {
    overflowed_ = true;
    return;
  }
  buffer_[static_cast<std::size_t>(position_++)] = byte;
}

FrameWriter& FrameWriter::header(std::uint8_t version, Command command) {
  // Restarting at index 0 makes header() always begin the frame, whatever was written before.
  position_ = 0;
  for (std::uint8_t b : {std::uint8_t{'T'}, std::uint8_t{'V'}, std::uint8_t{'K'}, version,
                         static_cast<std::uint8_t>(command)})
    put(b);
  return *this;
}

FrameWriter& FrameWriter::mac(const Mac& mac) { return bytes(mac); }

FrameWriter& FrameWriter::u8(std::uint8_t value) {
  put(value);
  return *this;
}

FrameWriter& FrameWriter::u16be(std::uint16_t value) {
  put(static_cast<std::uint8_t>(value >> 8));
  put(static_cast<std::uint8_t>(value & 0xFF));
  return *this;
}

FrameWriter& FrameWriter::u16le(std::uint16_t value) {
  put(static_cast<std::uint8_t>(value & 0xFF));
  put(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

FrameWriter& FrameWriter::ipv4(const std::array<std::uint8_t, 4>& address) { return bytes(address); }

FrameWriter& FrameWriter::bytes(std::span<const std::uint8_t> data) {
  // The whole field at once (a firmware page is 512 bytes); what does not
  // fit is dropped, as put() drops a byte.
  const auto size = static_cast<int>(buffer_.size());
  // position_ never passes the buffer size, because put() stops at the end, so room is what is
  // left and is 0 when the buffer is full.
  const auto room = static_cast<std::size_t>(position_ < size ? size - position_ : 0);
  const std::size_t count = std::min(room, data.size());
  std::copy_n(data.begin(), count, buffer_.begin() + position_);
  position_ += static_cast<int>(count);
  if (count < data.size()) overflowed_ = true;
  return *this;
}

int FrameWriter::seal() {
  // After a header and a MAC, position_ is 11: the XOR of bytes 0..10 goes to index 11 and 12 is
  // returned. A full buffer drops the checksum and returns the old length.
  put(xor_checksum(buffer_.data(), position_));
  return position_;
}

}  // namespace tvk
