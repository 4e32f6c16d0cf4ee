/*
 * Chooses where a request goes: Atmel products and six device-wide commands are broadcast with an
 * empty address, everything else goes to the device.
 */
#include "protocol/addressing.h"

#include "protocol/command_codes.h"
#include "protocol/product_family.h"

namespace tvk {

Destination choose_destination(std::uint8_t command, std::uint16_t product_id,
                               const std::string& device_ip) {
  if (is_atmel(product_id)) return {true, {}};
  switch (command) {
    case cmd::Search:
    case cmd::SaveConfig:
    case cmd::FactoryReset:
    case cmd::Ping:
    case cmd::SetMac:
    case cmd::FormatEeprom:
      return {true, {}};
    default:
      // device_ip is returned as given, so an empty string still gives a non-broadcast
      // destination.
      return {false, device_ip};
  }
}

}  // namespace tvk
