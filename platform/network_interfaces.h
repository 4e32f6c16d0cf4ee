#pragma once
// The IPv4 addresses of this machine's network interfaces, one entry per
// address, with what the system says of its interface.

#include <cstdint>
#include <string>
#include <vector>

namespace tvk::platform {

struct InterfaceAddress {
  int index = 0;              // the system's interface index
  std::string name;           // "eth0"; on Windows the adapter's name
  std::uint32_t address = 0;  // host byte order: 127.0.0.1 is 0x7F000001
  std::uint32_t netmask = 0;  // host byte order; 0 when unknown
  bool up = false;            // switched on
  bool running = false;       // up with a link
  bool broadcast = false;     // broadcast-capable
  bool loopback = false;
};

// Every IPv4 address of every interface, in the system's order; empty when
// the list cannot be read.
std::vector<InterfaceAddress> interface_addresses();

// The name of the interface with this index, empty when unknown.
std::string interface_name_of(int index);

}  // namespace tvk::platform
