/*
 * Builds the list of interfaces that a limited broadcast leaves on, from the platform's address
 * list, and looks up interface names by index. On Windows both return empty results, so the
 * transport falls back to the routing table.
 */
#include "protocol/asio/broadcast_interfaces.h"

#include <algorithm>

#include "platform/network_interfaces.h"

namespace tvk {

#ifndef _WIN32

std::vector<BroadcastInterface> list_broadcast_interfaces() {
  std::vector<BroadcastInterface> found;
  for (const platform::InterfaceAddress& a : platform::interface_addresses()) {
    if (!a.up || !a.running || !a.broadcast || a.loopback || a.index <= 0) continue;
    // Duplicates are found by name, not index, so each name keeps its first qualifying address.
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const BroadcastInterface& nic) { return nic.name == a.name; });
    if (seen) continue;  // one datagram per interface, from its first address
    BroadcastInterface nic;
    nic.index = a.index;
    nic.name = a.name;
    // The address holds its first octet in the top byte: 0xC0A80001 becomes {192, 168, 0, 1}.
    nic.address = {static_cast<std::uint8_t>(a.address >> 24), static_cast<std::uint8_t>(a.address >> 16),
                   static_cast<std::uint8_t>(a.address >> 8), static_cast<std::uint8_t>(a.address)};
    found.push_back(std::move(nic));
  }
  return found;
}

std::string interface_name_of(int index) { return platform::interface_name_of(index); }

#else

std::vector<BroadcastInterface> list_broadcast_interfaces() { return {}; }

std::string interface_name_of(int) { return {}; }

#endif

}  // namespace tvk
