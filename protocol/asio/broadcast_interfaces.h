#pragma once
// The network interfaces a limited broadcast is sent on, one datagram per
// interface: up, running, broadcast-capable, not loopback, with an IPv4
// address (the first one of each interface). On Windows the list is empty
// and a broadcast leaves the plain way, through the interface the routing
// table picks (see asio_udp_transport.h).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tvk {

struct BroadcastInterface {
  int index = 0;                       // the system's interface index
  std::string name;                    // "eth0"
  std::array<std::uint8_t, 4> address{};  // the interface's own IPv4 address
};

std::vector<BroadcastInterface> list_broadcast_interfaces();

// The name of the interface with this index, empty when unknown.
std::string interface_name_of(int index);

}  // namespace tvk
