#pragma once
// Parsing of the small text fields a device description is made of:
// numbers, MAC and IPv4 addresses, "major.minor" versions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace tvk::sim {

using Ipv4 = std::array<std::uint8_t, 4>;

// Decimal or 0x-prefixed hexadecimal, at most max.
bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& value);

// "02:00:00:12:AB:FF" (':' or '-' between six two-digit hex groups).
bool parse_mac(std::string_view text, Mac& mac);

// "127.0.1.31": four decimal groups 0..255.
bool parse_ipv4(std::string_view text, Ipv4& address);

// "2.7": two decimal numbers 0..255.
bool parse_version(std::string_view text, std::uint8_t& major_number, std::uint8_t& minor_number);

std::string ipv4_text(const Ipv4& address);

inline bool is_loopback(const Ipv4& address) { return address[0] == 127; }
inline bool is_unspecified(const Ipv4& address) { return address == Ipv4{0, 0, 0, 0}; }

}  // namespace tvk::sim
