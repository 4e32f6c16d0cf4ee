/*
 * Builds warning sentences for each of the first records of a device table. For each record it
 * collects the MACs of other records with the same address text and reports any same_mac_ips
 * gathered during decoding. It also parses the address and checks it against the workstation's
 * subnets. Records with the no-address text skip the shared-address and subnet checks.
 * parse_ipv4_address is offered on its own as well.
 */
#include "discovery/device_warnings.h"

#include <algorithm>
#include <charconv>

namespace tvk {

namespace {

constexpr const char* kNoAddress = "0.0.0.0";

bool in_subnet(std::uint32_t address, const Ipv4Subnet& subnet) {
  return (address & subnet.netmask) == (subnet.address & subnet.netmask);
}

// Lists parts as "a", "a and b" or "a, b and c": " and " goes before the last part and ", " before
// the others; an empty vector gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

bool parse_ipv4_address(const std::string& text, std::uint32_t& address) {
  std::uint32_t value = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    unsigned part = 0;
    const auto [next, error] = std::from_chars(p, end, part);
    if (error != std::errc{} || next == p || next - p > 3 || part > 255) return false;
    // Shifts the earlier groups up, so the first group ends in the high byte (host order).
    value = (value << 8) | part;
    p = next;
  }
  if (p != end) return false;
  address = value;
  return true;
}

std::vector<std::vector<std::string>> device_warnings(const DeviceTable& table, int count,
                                                      const std::vector<Ipv4Subnet>& subnets) {
  // A negative count becomes 0 and a count beyond the records array is capped, so every index
  // below stays inside records.
  count = std::clamp(count, 0, static_cast<int>(table.records.size()));
  std::vector<std::vector<std::string>> warnings(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TTVKDevice& r = table.records[static_cast<std::size_t>(i)];
    auto& out = warnings[static_cast<std::size_t>(i)];
    const bool has_address = r.ip_text != kNoAddress;

    std::vector<std::string> same_ip;
    for (int j = 0; j < count && has_address; ++j) {
      const TTVKDevice& other = table.records[static_cast<std::size_t>(j)];
      if (j != i && other.ip_text == r.ip_text) same_ip.push_back(other.mac_text);
    }
    if (!same_ip.empty())
      out.push_back("IP address " + r.ip_text + " is also used by the " +
                    (same_ip.size() == 1 ? "device with MAC " : "devices with MACs ") + joined(same_ip) +
                    ".");

    if (!r.same_mac_ips.empty()) {
      // The record's own address comes first, then the addresses other devices answered from with
      // this MAC.
      std::vector<std::string> addresses{r.ip_text};
      addresses.insert(addresses.end(), r.same_mac_ips.begin(), r.same_mac_ips.end());
      out.push_back("MAC " + r.mac_text + " answered from " + joined(addresses) +
                    ": more than one device uses it; the list shows the first.");
    }

    std::uint32_t address = 0;
    // No outside warning is given when no subnets are known or the address text does not parse.
    if (has_address && !subnets.empty() && parse_ipv4_address(r.ip_text, address) &&
        std::none_of(subnets.begin(), subnets.end(),
                     [&](const Ipv4Subnet& s) { return in_subnet(address, s); }))
      out.push_back("IP address " + r.ip_text +
                    " is outside every subnet of this workstation: its web page will not open.");
  }
  return warnings;
}

}  // namespace tvk
