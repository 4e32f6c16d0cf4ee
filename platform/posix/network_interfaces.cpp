// The interface list on POSIX systems: getifaddrs().
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tvk::platform {

namespace {

std::uint32_t host_order(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return found;
  for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
    // Entries without an address, and those of other families, are skipped, so an interface with
    // two IPv4 addresses gives two entries.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress a;
    a.index = static_cast<int>(::if_nametoindex(entry->ifa_name));
    a.name = entry->ifa_name;
    a.address = host_order(entry->ifa_addr);
    a.netmask = host_order(entry->ifa_netmask);
    a.up = (entry->ifa_flags & IFF_UP) != 0;
    a.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    // Broadcast-capable needs both the flag and a broadcast address in the entry.
    a.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr;
    a.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    found.push_back(std::move(a));
  }
  ::freeifaddrs(all);
  return found;
}

std::string interface_name_of(int index) {
  char name[IF_NAMESIZE] = {};
  if (index <= 0 || ::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return {};
  return name;
}

}  // namespace tvk::platform
