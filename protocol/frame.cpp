/*
 * Builds and checks TVK frames in raw byte buffers. Sending uses the header and the search
 * request; receiving uses MAC extraction and the magic, version and checksum tests. It also turns
 * MACs, IPv4 addresses and versions into text.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <cstdio>

#include "protocol/command_codes.h"

namespace tvk {

int build_header(std::span<std::uint8_t> buffer, std::uint8_t version, std::uint8_t command) {
  // Clearing the whole buffer first leaves at 0 every byte that a request does not write.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  buffer[0] = 'T';
  buffer[1] = 'V';
  buffer[2] = 'K';
  buffer[3] = version;
  buffer[4] = command;
  return 4;
}

std::optional<Mac> frame_mac(std::span<const std::uint8_t> datagram) {
  constexpr std::size_t kMacOffset = 5;
  // At least 11 bytes are needed, since the MAC ends at index 10.
  if (datagram.size() < kMacOffset + 6) return std::nullopt;
  Mac mac{};
  std::copy_n(datagram.begin() + kMacOffset, 6, mac.begin());
  return mac;
}

std::uint8_t xor_checksum(const std::uint8_t* bytes, int count) {
  std::uint8_t sum = 0;
  for (int i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

int seal_datagram(std::span<std::uint8_t> buffer, int last_index) {
  // The checksum covers bytes 0..last_index; for example, last_index 10 stores the XOR of 11 bytes
  // at index 11 and returns 12.
  buffer[last_index + 1] = xor_checksum(buffer.data(), last_index + 1);
  return last_index + 2;
}

std::array<std::uint8_t, 6> build_search_request(std::uint8_t version) {
  std::array<std::uint8_t, 6> request{'T', 'V', 'K', version, cmd::Search, 0};
  // The XOR of the first five bytes fills the sixth.
  request[5] = xor_checksum(request.data(), 5);
  return request;
}

FrameCheck check_received_frame(const std::uint8_t* buffer, int length, std::uint8_t lowest,
                                std::uint8_t highest) {
  // The buffer is zeroed beyond the datagram, so short datagrams read as 0.
  if (buffer[0] != 'T' || buffer[1] != 'V' || buffer[2] != 'K' || buffer[3] < lowest ||
      buffer[3] > highest)
    return FrameCheck::BadMagicOrVersion;
  // For a 12-byte datagram, covered is 11 and the checksum sits at index 11. Covered never exceeds
  // kMaxChecksummedBytes, so a longer datagram is compared against the XOR of its first bytes
  // only.
  const int covered = std::clamp(length - 1, 0, kMaxChecksummedBytes);
  const int checksum_index = std::max(length - 1, 0);
  // A datagram of length 0 has its "checksum" at index 0 like the original
  // routine; it can never pass the magic test above anyway.
  if (xor_checksum(buffer, covered) != buffer[checksum_index]) return FrameCheck::ChecksumError;
  return FrameCheck::Ok;
}

std::string format_mac(const std::uint8_t* six_bytes, char separator) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", six_bytes[0], separator,
                six_bytes[1], separator, six_bytes[2], separator, six_bytes[3], separator,
                six_bytes[4], separator, six_bytes[5]);
  return text;
}

std::string format_dotted(const std::uint8_t* four_bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", four_bytes[0], four_bytes[1], four_bytes[2],
                four_bytes[3]);
  return text;
}

std::string format_version(std::uint8_t major, std::uint8_t minor) {
  return "v" + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace tvk
