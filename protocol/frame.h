#pragma once
// The TVK datagram frame: "TVK", protocol version, command, MAC, payload,
// XOR checksum. Pure functions over byte buffers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tvk {

using Mac = std::array<std::uint8_t, 6>;

// Fills the whole buffer with 0, writes the header and returns 4, the index
// of the last header byte.
int build_header(std::span<std::uint8_t> buffer, std::uint8_t version, std::uint8_t command);

// The MAC a datagram carries (bytes 5 to 10); nothing for one too short
// to carry it.
std::optional<Mac> frame_mac(std::span<const std::uint8_t> datagram);

// XOR of bytes[0] .. bytes[count-1]; 0 when count <= 0.
std::uint8_t xor_checksum(const std::uint8_t* bytes, int count);

// Stores the checksum of bytes 0..last at last+1 and returns the datagram
// length (last + 2).
int seal_datagram(std::span<std::uint8_t> buffer, int last_index);

// The 6-byte search request for one protocol version.
std::array<std::uint8_t, 6> build_search_request(std::uint8_t version);

inline bool is_accepted_version(std::uint8_t v) { return v >= 2 && v <= 4; }

enum class FrameCheck {
  Ok,
  BadMagicOrVersion,  // dropped without a word
  ChecksumError,      // dropped with "Checksum Error!"
};

// Checks a received datagram held in a zero-padded receive buffer; only the
// versions lowest..highest are taken.
FrameCheck check_received_frame(const std::uint8_t* buffer, int length, std::uint8_t lowest = 2,
                                std::uint8_t highest = 4);

// "02:00:00:12:AB:FF"; with '-' between the groups, "02-00-00-12-AB-FF" (as
// in file names, where ':' may not go).
std::string format_mac(const std::uint8_t* six_bytes, char separator = ':');
inline std::string format_mac(const Mac& mac, char separator = ':') {
  return format_mac(mac.data(), separator);
}

// "192.168.0.2"
std::string format_dotted(const std::uint8_t* four_bytes);

// "v2.7"
std::string format_version(std::uint8_t major, std::uint8_t minor);

}  // namespace tvk
