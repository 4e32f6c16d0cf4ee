/*
 * Remembers, per device MAC, the interface its latest frame arrived on, and returns that index for
 * a send only while usable() still accepts it.
 */
#include "protocol/device_interfaces.h"

#include <cstring>

namespace tvk {

void DeviceInterfaces::learn(std::span<const std::uint8_t> datagram, int interface_index) {
  if (interface_index <= 0 || datagram.size() < 3 || std::memcmp(datagram.data(), "TVK", 3) != 0) return;
  if (const auto mac = frame_mac(datagram)) by_mac_[*mac] = interface_index;
}

int DeviceInterfaces::only_interface_for(std::span<const std::uint8_t> datagram,
                                         const std::function<bool(int index)>& usable) const {
  const auto mac = frame_mac(datagram);
  if (!mac) return 0;
  const auto known = by_mac_.find(*mac);
  // An unknown MAC or an interface that usable() rejects both give 0, which means send on every
  // interface.
  return known != by_mac_.end() && usable(known->second) ? known->second : 0;
}

}  // namespace tvk
