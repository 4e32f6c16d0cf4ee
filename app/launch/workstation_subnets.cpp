/*
 * Collects one subnet per IPv4 interface address that is up and has a nonzero netmask, in the
 * order the platform lists them.
 */
#include "app/launch/workstation_subnets.h"

#include "platform/network_interfaces.h"

namespace tvk {

std::vector<Ipv4Subnet> workstation_subnets() {
  std::vector<Ipv4Subnet> subnets;
  for (const platform::InterfaceAddress& a : platform::interface_addresses())
    if (a.up && a.netmask != 0) subnets.push_back({a.address, a.netmask});
  return subnets;
}

}  // namespace tvk
