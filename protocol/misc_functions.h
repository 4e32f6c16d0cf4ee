#pragma once
// Small text routines shared by several parts of the tool.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvk {

// How often c occurs in text.
std::size_t count_char(std::string_view text, char c);

// True for '0' to '9' only.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when every character is a digit; true for an empty text, so callers
// that need a number must test for emptiness themselves.
bool is_numeric(std::string_view text);

// Two upper-case hexadecimal digits, high nibble first: 10 -> "0A".
std::string byte_to_hex(std::uint8_t byte);

// The same two digits written to out[0] and out[1], for loops that build
// long texts without a temporary string per byte.
inline void byte_to_hex(std::uint8_t byte, char* out) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out[0] = kDigits[byte >> 4];
  out[1] = kDigits[byte & 0x0F];
}

}  // namespace tvk
