#pragma once
// One UDP datagram sent with its source address and outgoing interface
// chosen for it alone (IP_PKTINFO on Linux), on a socket bound to all
// addresses. Shared by the transports.

#include <cstdint>
#include <span>

namespace tvk {

// Addresses in host byte order; from 0: the system chooses the source;
// interface_index 0: the routing table chooses the interface. Like a plain
// send on a UDP socket, a datagram the system does not take is lost. Does
// nothing where IP_PKTINFO is not available (supported() is false).
void send_from_source(int socket, std::uint32_t to, std::uint16_t port, std::uint32_t from,
                      int interface_index, std::span<const std::uint8_t> datagram);
constexpr bool source_address_send_supported() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

}  // namespace tvk
