#include "app/launch/workstation_subnets.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace tvk {

std::vector<Ipv4Subnet> workstation_subnets() {
  std::vector<Ipv4Subnet> subnets;
  for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces()) {
    if (!netif.flags().testFlag(QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry& entry : netif.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.netmask().isNull()) continue;
      bool address_ok = false;
      bool netmask_ok = false;
      const Ipv4Subnet subnet{entry.ip().toIPv4Address(&address_ok),
                              entry.netmask().toIPv4Address(&netmask_ok)};
      if (address_ok && netmask_ok) subnets.push_back(subnet);
    }
  }
  return subnets;
}

}  // namespace tvk
