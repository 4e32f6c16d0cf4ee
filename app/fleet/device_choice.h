#pragma once
// Which of the found devices a command is for: by MAC, by IP address, all
// boot-loader devices of a product, or all of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"

namespace tvk {

struct DeviceChoice {
  std::vector<Mac> macs{};
  std::vector<std::string> ips{};
  std::optional<std::uint16_t> product{};  // its devices in boot-loader mode
  bool all = false;

  bool empty() const { return macs.empty() && ips.empty() && !product && !all; }
};

struct ChosenDevices {
  std::vector<TTVKDevice> devices;     // in list order, each once
  std::vector<std::string> not_found;  // MACs and addresses no device had
};

// The devices of the table that any part of the choice names.
ChosenDevices choose_devices(const DeviceTable& table, const DeviceChoice& choice);

// "02:00:00:00:00:31" or "02-00-00-00-00-31", either case.
std::optional<Mac> parse_mac(const std::string& text);

}  // namespace tvk
