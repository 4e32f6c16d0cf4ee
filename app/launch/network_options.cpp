/*
 * Turns the texts gathered by either command-line parser into LaunchOptions and checks each value
 * without throwing. Options not given keep their fields' initial values. The first bad option ends
 * reading, with its message in error. --settings is copied as given, with no fallback.
 */
#include "app/launch/network_options.h"

#include <algorithm>
#include <cctype>

#include "discovery/device_warnings.h"

namespace tvk {

namespace {

const std::string* text_of(const NetworkOptionTexts& given, const std::string& name) {
  const auto found = given.find(name);
  return found == given.end() ? nullptr : &found->second;
}

bool read_port(const NetworkOptionTexts& given, const std::string& name, std::uint16_t& port, bool allow_zero,
               std::string& error) {
  const std::string* text = text_of(given, name);
  if (text == nullptr) return true;
  // Requiring one to five digits keeps std::stoul from throwing on empty or oversized text. For
  // example, "70000" passes this check and then fails value > 65535, and "+80" fails isdigit.
  const bool digits = !text->empty() && text->size() <= 5 &&
                      std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); });
  const unsigned long value = digits ? std::stoul(*text) : 0;
  if (!digits || value > 65535 || (value == 0 && !allow_zero)) {
    error = "--" + name + ": not a port number: " + *text;
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool read_address(const NetworkOptionTexts& given, const std::string& name, std::string& address,
                  std::string& error) {
  const std::string* text = text_of(given, name);
  if (text == nullptr) return true;
  std::uint32_t value = 0;
  if (!parse_ipv4_address(*text, value)) {
    error = "--" + name + ": not an IPv4 address: " + *text;
    return false;
  }
  // The stored text is rebuilt from the parsed 32-bit value, high byte first. For example,
  // 0xC0A80001 gives 192.168.0.1.
  address = std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
            std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
  return true;
}

}  // namespace

std::optional<LaunchOptions> read_network_options(const NetworkOptionTexts& given, std::string& error) {
  LaunchOptions options;
  NetworkEndpoints& e = options.endpoints;
  if (!read_address(given, "broadcast", e.broadcast_address, error) ||
      !read_address(given, "bind", e.bind_address, error) ||
      !read_port(given, "device-port", e.device_port, false, error) ||
      !read_port(given, "local-port", e.local_port, true, error))
    return std::nullopt;
  if (const std::string* settings = text_of(given, "settings")) options.settings_path = *settings;
  return options;
}

}  // namespace tvk
