#pragma once
// Which network interface each device answered on, by its MAC, so that a
// broadcast meant for one device (a command carrying its MAC) leaves
// through that interface only, while a search leaves through every one.
// Shared by the transports.

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "protocol/frame.h"

namespace tvk {

class DeviceInterfaces {
 public:
  // Notes the interface a received datagram came in on (frames of ours only).
  void learn(std::span<const std::uint8_t> datagram, int interface_index);
  // The interface to send this datagram on alone: the one its device
  // answered on, when that is still among the usable ones; 0 for every one.
  int only_interface_for(std::span<const std::uint8_t> datagram,
                         const std::function<bool(int index)>& usable) const;

 private:
  std::map<Mac, int> by_mac_;
};

}  // namespace tvk
