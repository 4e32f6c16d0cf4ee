#pragma once
// Warnings about the listed devices: two devices with one IP address, two
// devices with one MAC, and a device outside every subnet of the
// workstation (then its web page does not open). Each warning is a
// sentence that explains itself; the list marks the device, the details
// show the sentences.

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"

namespace tvk {

// One IPv4 subnet of the workstation: an address of one of its network
// interfaces with that interface's netmask, both in host byte order.
struct Ipv4Subnet {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
  bool operator==(const Ipv4Subnet&) const = default;
};

// A dotted address as a number in host byte order; nothing for text that
// is no dotted IPv4 address.
bool parse_ipv4_address(const std::string& text, std::uint32_t& address);

// The warnings of the first `count` records of the table, one list of
// sentences per record (empty for a device without warnings). A device
// without an address (0.0.0.0, waiting for DHCP) shares it with nobody and
// lies in no subnet; without known subnets nothing is outside.
std::vector<std::vector<std::string>> device_warnings(const DeviceTable& table, int count,
                                                      const std::vector<Ipv4Subnet>& subnets);

}  // namespace tvk
