/*
 * Counts characters, tests for digits and formats bytes as hex; the string form of byte_to_hex
 * fills a two-character string through the pointer overload.
 */
#include "protocol/misc_functions.h"

#include <algorithm>

namespace tvk {

std::size_t count_char(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

bool is_numeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); });
}

std::string byte_to_hex(std::uint8_t byte) {
  std::string out(2, '0');
  byte_to_hex(byte, out.data());
  return out;
}

}  // namespace tvk
