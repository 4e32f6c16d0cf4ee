#include "protocol/asio/broadcast_interfaces.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstring>

namespace tvk {

#ifndef _WIN32

std::vector<BroadcastInterface> list_broadcast_interfaces() {
  std::vector<BroadcastInterface> found;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return found;
  constexpr unsigned kWanted = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
  for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & kWanted) != kWanted || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (entry->ifa_broadaddr == nullptr) continue;
    const std::string name = entry->ifa_name;
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const BroadcastInterface& nic) { return nic.name == name; });
    if (seen) continue;  // one datagram per interface, from its first address
    BroadcastInterface nic;
    nic.index = static_cast<int>(::if_nametoindex(entry->ifa_name));
    nic.name = name;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    std::memcpy(nic.address.data(), &in->sin_addr.s_addr, 4);  // network order: a.b.c.d
    if (nic.index > 0) found.push_back(std::move(nic));
  }
  ::freeifaddrs(all);
  return found;
}

std::string interface_name_of(int index) {
  char name[IF_NAMESIZE] = {};
  if (index <= 0 || ::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return {};
  return name;
}

#else

std::vector<BroadcastInterface> list_broadcast_interfaces() { return {}; }

std::string interface_name_of(int) { return {}; }

#endif

}  // namespace tvk
