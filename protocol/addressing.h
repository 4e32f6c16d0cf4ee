#pragma once
// Where a request goes: the limited broadcast address or the device itself.

#include <cstdint>
#include <string>

namespace tvk {

struct Destination {
  bool broadcast = true;
  std::string address;  // the device's dotted address when not broadcast
  bool operator==(const Destination&) const = default;
};

// Atmel devices are always reached by broadcast; every other device gets
// search, save configuration, factory reset, ping, set MAC and format as
// broadcasts and all other commands at its own address.
Destination choose_destination(std::uint8_t command, std::uint16_t product_id,
                               const std::string& device_ip);

}  // namespace tvk
