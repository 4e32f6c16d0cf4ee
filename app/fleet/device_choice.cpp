/*
 * Picks devices out of a DeviceTable by MAC, IP text, product in boot-loader mode or all, and
 * reports each requested MAC or address that matched nothing. It also parses a written MAC
 * address.
 */
#include "app/fleet/device_choice.h"

#include <algorithm>
#include <cctype>

namespace tvk {

ChosenDevices choose_devices(const DeviceTable& table, const DeviceChoice& choice) {
  ChosenDevices chosen;
  // Only the first device_count records are listed. Records past that count are neither chosen nor
  // searched.
  const auto listed = std::span<const TTVKDevice>(table.records.data(), table.device_count);
  for (const TTVKDevice& d : listed) {
    // Parts of the choice are ORed together, so a device named by several parts is still added
    // once. A product match also needs bootloader_mode to be nonzero.
    const bool named = choice.all ||
                       std::find(choice.macs.begin(), choice.macs.end(), d.mac) != choice.macs.end() ||
                       std::find(choice.ips.begin(), choice.ips.end(), d.ip_text) != choice.ips.end() ||
                       (choice.product && d.product_id == *choice.product && d.bootloader_mode != 0);
    if (named) chosen.devices.push_back(d);
  }
  // Repeated entries in the choice give repeated not_found entries.
  for (const Mac& mac : choice.macs)
    if (std::none_of(listed.begin(), listed.end(), [&](const TTVKDevice& d) { return d.mac == mac; }))
      chosen.not_found.push_back(format_mac(mac));
  for (const std::string& ip : choice.ips)
    if (std::none_of(listed.begin(), listed.end(), [&](const TTVKDevice& d) { return d.ip_text == ip; }))
      chosen.not_found.push_back(ip);
  return chosen;
}

std::optional<Mac> parse_mac(const std::string& text) {
  // 17 characters are six hex pairs and five separators. Each separator may independently be ':'
  // or '-', so "02-00:00-00:00-31" parses.
  if (text.size() != 17) return std::nullopt;
  Mac mac{};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') return std::nullopt;
    if (!std::isxdigit(static_cast<unsigned char>(text[at])) ||
        !std::isxdigit(static_cast<unsigned char>(text[at + 1])))
      return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
  }
  return mac;
}

}  // namespace tvk
