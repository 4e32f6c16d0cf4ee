/*
 * Parses the text fields of a device description into numbers, MAC and IPv4 addresses and
 * major.minor versions, and formats an IPv4 address back to dotted text. Each parser splits on its
 * separator, parses every part with std::from_chars in a fixed base and range, and writes its
 * output only when the whole text is valid, so a failed parse leaves the caller's value unchanged.
 */
#include "sim/text_fields.h"

#include <charconv>
#include <vector>

namespace tvk::sim {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // Empty text gives one empty part and doubled separators give empty parts; parse_in_base
    // rejects each of these.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool parse_in_base(std::string_view text, int base, std::uint32_t max, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // The whole text must be consumed, so "12a" fails; values past 32 bits give an error rather than
  // wrapping.
  if (error != std::errc{} || end != text.data() + text.size() || parsed > max) return false;
  value = parsed;
  return true;
}

bool parse_byte(std::string_view text, int base, std::uint8_t& byte) {
  std::uint32_t value = 0;
  if (!parse_in_base(text, base, 255, value)) return false;
  byte = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& value) {
  if (text.starts_with("0x") || text.starts_with("0X"))
    return parse_in_base(text.substr(2), 16, max, value);
  return parse_in_base(text, 10, max, value);
}

bool parse_mac(std::string_view text, Mac& mac) {
  // The separator is '-' if any '-' appears, else ':'; mixed separators then yield the wrong group
  // count and fail.
  const char separator = text.find('-') != std::string_view::npos ? '-' : ':';
  const auto groups = split(text, separator);
  if (groups.size() != mac.size()) return false;
  Mac parsed{};
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].size() != 2 || !parse_byte(groups[i], 16, parsed[i])) return false;
  mac = parsed;
  return true;
}

bool parse_ipv4(std::string_view text, Ipv4& address) {
  const auto groups = split(text, '.');
  if (groups.size() != address.size()) return false;
  Ipv4 parsed{};
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].size() > 3 || !parse_byte(groups[i], 10, parsed[i])) return false;
  address = parsed;
  return true;
}

bool parse_version(std::string_view text, std::uint8_t& major_number, std::uint8_t& minor_number) {
  const auto parts = split(text, '.');
  std::uint8_t major_part = 0;
  std::uint8_t minor_part = 0;
  if (parts.size() != 2 || !parse_byte(parts[0], 10, major_part) ||
      !parse_byte(parts[1], 10, minor_part))
    return false;
  major_number = major_part;
  minor_number = minor_part;
  return true;
}

std::string ipv4_text(const Ipv4& address) { return format_dotted(address.data()); }

}  // namespace tvk::sim
