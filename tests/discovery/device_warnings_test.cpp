#include "discovery/device_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvk {
namespace {

using Warnings = std::vector<std::string>;

// Builds a record that holds only the MAC text, the IP text and the other addresses the same MAC
// answered from.
TTVKDevice device(const std::string& mac_text, const std::string& ip_text,
                  std::vector<std::string> same_mac_ips = {}) {
  TTVKDevice r;
  r.mac_text = mac_text;
  r.ip_text = ip_text;
  r.same_mac_ips = std::move(same_mac_ips);
  return r;
}

// Packs four octets with the first as the most significant byte: ip(192, 168, 1, 40) gives
// 0xC0A80128.
std::uint32_t ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

const std::vector<Ipv4Subnet> kWorkstation = {
    {ip(127, 0, 0, 1), ip(255, 0, 0, 0)},        // loopback
    {ip(192, 168, 1, 40), ip(255, 255, 255, 0)},  // the office network
};

std::vector<Warnings> warnings_of(const std::vector<TTVKDevice>& devices,
                                  const std::vector<Ipv4Subnet>& subnets = kWorkstation) {
  DeviceTable table;
  // Copies the devices into the first records of the table in order, so each warning list lines up
  // with its device.
  for (std::size_t i = 0; i < devices.size(); ++i) table.records[i] = devices[i];
  table.device_count = static_cast<std::uint8_t>(devices.size());
  return device_warnings(table, table.device_count, subnets);
}

// A device sharing an address with one other device names that device's MAC, and with several
// names all of them in list order, joined with "and".
TEST(DeviceWarnings, each_kind_of_mistake_on_a_small_network) {
  struct Case {
    const char* what;
    std::vector<TTVKDevice> devices;
    std::vector<Ipv4Subnet> subnets;
    std::vector<Warnings> expected;
  };
  const std::vector<Case> cases = {
      {"distinct devices inside the subnets",
       {device("02:00:00:00:00:01", "127.0.1.1"), device("02:00:00:00:00:02", "192.168.1.7")},
       kWorkstation,
       {{}, {}}},
      {"two devices with one address warn both, naming the other's MAC",
       {device("02:00:00:00:00:01", "192.168.1.7"), device("02:00:00:00:00:02", "192.168.1.8"),
        device("02:00:00:00:00:03", "192.168.1.7")},
       kWorkstation,
       {{"IP address 192.168.1.7 is also used by the device with MAC 02:00:00:00:00:03."},
        {},
        {"IP address 192.168.1.7 is also used by the device with MAC 02:00:00:00:00:01."}}},
      {"three devices with one address",
       {device("02:00:00:00:00:01", "127.0.1.5"), device("02:00:00:00:00:02", "127.0.1.5"),
        device("02:00:00:00:00:03", "127.0.1.5")},
       kWorkstation,
       {{"IP address 127.0.1.5 is also used by the devices with MACs 02:00:00:00:00:02 and "
         "02:00:00:00:00:03."},
        {"IP address 127.0.1.5 is also used by the devices with MACs 02:00:00:00:00:01 and "
         "02:00:00:00:00:03."},
        {"IP address 127.0.1.5 is also used by the devices with MACs 02:00:00:00:00:01 and "
         "02:00:00:00:00:02."}}},
      {"devices without an address (DHCP) share nothing and lie nowhere",
       {device("02:00:00:00:00:01", "0.0.0.0"), device("02:00:00:00:00:02", "0.0.0.0")},
       kWorkstation,
       {{}, {}}},
      {"a second device with the MAC names both addresses",
       {device("02:00:00:00:00:01", "192.168.1.7", {"192.168.1.9"})},
       kWorkstation,
       {{"MAC 02:00:00:00:00:01 answered from 192.168.1.7 and 192.168.1.9: more than one device "
         "uses it; the list shows the first."}}},
      {"outside every subnet",
       {device("02:00:00:00:00:01", "192.168.2.7"), device("02:00:00:00:00:02", "10.0.0.1")},
       kWorkstation,
       {{"IP address 192.168.2.7 is outside every subnet of this workstation: its web page will "
         "not open."},
        {"IP address 10.0.0.1 is outside every subnet of this workstation: its web page will not "
         "open."}}},
      {"subnets not known: nothing is outside",
       {device("02:00:00:00:00:01", "192.168.2.7")},
       {},
       {{}}},
      {"a subnet is decided by its own netmask",
       {device("02:00:00:00:00:01", "10.20.30.40"), device("02:00:00:00:00:02", "10.21.0.1")},
       {{ip(10, 20, 0, 1), ip(255, 255, 0, 0)}},
       {{},
        {"IP address 10.21.0.1 is outside every subnet of this workstation: its web page will not "
         "open."}}},
      {"every mistake at once, in this order",
       {device("02:00:00:00:00:01", "172.16.0.1", {"172.16.0.2"}),
        device("02:00:00:00:00:02", "172.16.0.1")},
       kWorkstation,
       {{"IP address 172.16.0.1 is also used by the device with MAC 02:00:00:00:00:02.",
         "MAC 02:00:00:00:00:01 answered from 172.16.0.1 and 172.16.0.2: more than one device "
         "uses it; the list shows the first.",
         "IP address 172.16.0.1 is outside every subnet of this workstation: its web page will not "
         "open."},
        {"IP address 172.16.0.1 is also used by the device with MAC 02:00:00:00:00:01.",
         "IP address 172.16.0.1 is outside every subnet of this workstation: its web page will not "
         "open."}}},
  };
  // Each case compares the complete per-device result, so a missing warning, an extra one or a
  // change in order fails it.
  for (const Case& c : cases) EXPECT_EQ(warnings_of(c.devices, c.subnets), c.expected) << c.what;
}

TEST(DeviceWarnings, only_the_listed_records_count) {
  DeviceTable table;
  table.records[0] = device("02:00:00:00:00:01", "127.0.1.1");
  // This record has the same address as the first, but the count of 1 keeps it from being checked,
  // so no shared-address warning appears.
  table.records[1] = device("02:00:00:00:00:02", "127.0.1.1");  // left over from a longer search
  table.device_count = 1;
  EXPECT_EQ(device_warnings(table, 1, kWorkstation), (std::vector<Warnings>{{}}));
}

TEST(DeviceWarnings, dotted_addresses_are_read_strictly) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t address;
  };
  // The failing cases are a part above 255, three or five parts, an empty part, a trailing space,
  // empty text and a part of four digits.
  const std::vector<Case> cases = {
      {"127.0.1.18", true, ip(127, 0, 1, 18)}, {"255.255.255.255", true, 0xFFFFFFFFu},
      {"0.0.0.0", true, 0},                     {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},                      {"1.2.3.4.5", false, 0},
      {"1..3.4", false, 0},                     {"1.2.3.4 ", false, 0},
      {"", false, 0},                           {"0001.2.3.4", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t address = 0;
    EXPECT_EQ(parse_ipv4_address(c.text, address), c.ok) << c.text;
    // The address is compared only when the parse succeeds; what it holds after a failure is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

}  // namespace
}  // namespace tvk
