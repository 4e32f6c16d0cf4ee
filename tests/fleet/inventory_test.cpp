// The inventory of network settings: the CSV as spreadsheets write it, the
// columns and values it may hold, and the plan against the devices found,
// with its dry-run lines and the refusals that stop everything.

#include "app/fleet/inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvk {
namespace {

using Lines = std::vector<std::string>;

// Builds a found device holding the settings a plan compares against. The MAC's last byte and the
// IP vary, and the protocol version is 4 unless one is given.
TTVKDevice found(std::uint8_t last, const std::string& ip, std::uint8_t version = 4) {
  TTVKDevice d;
  d.mac = {0x02, 0, 0, 0, 0x01, last};
  d.ip_text = ip;
  d.netmask_text = "255.255.255.0";
  d.gateway_text = "10.0.0.1";
  d.http_port = 80;
  d.protocol_version = version;
  d.bootloader_mode = 1;
  d.product_id = 49;
  return d;
}

// Parses text the test expects to be valid and returns only the inventory. If parsing fails, the
// test fails with the first error.
Inventory parsed(const std::string& text) {
  const InventoryParse p = parse_inventory(text);
  EXPECT_TRUE(p.ok()) << (p.errors.empty() ? "" : p.errors.front());
  return p.inventory;
}

TEST(Inventory, cells_are_read_as_spreadsheets_write_them) {
  // Each case is a way of writing a one-row file. An empty optional means the row leaves that
  // setting as the device has it, and line is the file line the row came from.
  struct Case {
    const char* what;
    std::string text;
    std::string mac;  // of the one row
    std::optional<std::string> ip, gateway, http_port;
    std::optional<bool> dhcp;
    int line;
  };
  const std::vector<Case> cases = {
      {"columns in any order, LF", "ip,mac\n10.0.0.17,02:00:00:00:01:11\n", "02:00:00:00:01:11", "10.0.0.17", {}, {}, {}, 2},
      {"CR LF, byte order mark, spaces", "\xEF\xBB\xBF mac , ip \r\n 02-00-00-00-01-11 , 10.0.0.17 \r\n",
       "02:00:00:00:01:11", "10.0.0.17", {}, {}, {}, 2},
      {"quoted cells",
       "\"mac\",\"gateway\",dhcp\n\"02:00:00:00:01:11\",\"10.0.0.254\",\"on\"\n", "02:00:00:00:01:11", {},
       "10.0.0.254", {}, true, 2},
      {"empty cells keep the device's values, blank lines skipped", "mac,ip,gateway,http_port,dhcp\n\n02:00:00:00:01:11,,,8080,\n",
       "02:00:00:00:01:11", {}, {}, "8080", {}, 3},
      {"values are written as the request carries them", "MAC,IP,HTTP_PORT,DHCP\n02:00:00:00:01:11,010.000.000.017,00080,Off\n",
       "02:00:00:00:01:11", "10.0.0.17", {}, "80", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Inventory inv = parsed(c.text);
    ASSERT_EQ(inv.rows.size(), 1u);
    const InventoryRow& row = inv.rows[0];
    // format_mac gives the colon form whatever separator the file used.
    EXPECT_EQ(format_mac(row.mac), c.mac);
    EXPECT_EQ(row.change.ip, c.ip);
    EXPECT_EQ(row.change.gateway, c.gateway);
    EXPECT_EQ(row.change.http_port, c.http_port);
    EXPECT_EQ(row.change.dhcp, c.dhcp);
    // No case has a netmask column, so the netmask stays unset in every case.
    EXPECT_FALSE(row.change.netmask);
    EXPECT_EQ(row.line, c.line);
  }

  // A quoted cell holds commas, doubled quotes and line breaks: the cell
  // is refused as a value, and the row after it keeps its own line number.
  const InventoryParse p =
      parse_inventory("mac,ip\n02:00:00:00:01:11,\"10.0.0.7, \"\"x\"\"\n\"\n02:00:00:00:01:12,10.0.0.300\n");
  EXPECT_EQ(p.errors, (Lines{"line 2: ip: IpAdress not valid!", "line 4: ip: IpAdress not valid!"}));
}

TEST(Inventory, files_the_config_command_would_refuse_are_refused_with_their_reason) {
  struct Case {
    const char* what;
    std::string text;
    Lines errors;
  };
  // Each case lists every expected error, in file order, so a file with many faults reports them
  // all and not only the first.
  const std::vector<Case> cases = {
      {"empty", "", {"the file is empty: it needs a header line such as mac,ip"}},
      {"unknown columns, by name", "mac,ip,hostname,Port\n",
       {"line 1: unknown column 'hostname' (known: mac, ip, netmask, gateway, http_port, dhcp)",
        "line 1: unknown column 'Port' (known: mac, ip, netmask, gateway, http_port, dhcp)"}},
      {"no mac column", "ip,netmask\n10.0.0.7,255.0.0.0\n", {"line 1: the column 'mac' is missing"}},
      {"a column twice", "mac,ip,IP\n", {"line 1: column 'IP' twice"}},
      {"values", "mac,ip,netmask,gateway,http_port,dhcp\n"
                 "02:00:00:00:01:11,10.0.0.300,,,,\n"
                 "02:00:00:00:01:12,,255.255.0,,,\n"
                 "02:00:00:00:01:13,,,gw,,\n"
                 "02:00:00:00:01:14,,,,65535,\n"
                 "02:00:00:00:01:15,,,,0,\n"
                 "02:00:00:00:01:16,,,,,maybe\n"
                 "02:00:00:00:01,,,,,\n"
                 ",10.0.0.9,,,,\n",
       {"line 2: ip: IpAdress not valid!", "line 3: netmask: NetMask not valid!",
        "line 4: gateway: Gateway Adress not valid!",
        "line 5: http_port: HTTP Portnum invalid. Please use portnum from 1 to 655534!",
        "line 6: http_port: HTTP Portnum invalid. Please use portnum from 1 to 655534!",
        "line 7: dhcp: 'maybe' is neither on nor off", "line 8: mac: '02:00:00:00:01' is not a MAC address",
        "line 9: mac: the MAC address is missing"}},
      {"cells that do not fit the header", "mac,ip\n02:00:00:00:01:11\n02:00:00:00:01:12,10.0.0.7,x\n",
       {"line 2: 1 cells, the header names 2 columns", "line 3: 3 cells, the header names 2 columns"}},
      {"a MAC twice, in either spelling", "mac,ip\n02:00:00:00:01:11,10.0.0.7\n02-00-00-00-01-11,10.0.0.8\n",
       {"line 3: MAC 02:00:00:00:01:11 twice in the file (also line 2)"}},
      {"an IP twice, in either spelling", "mac,ip\n02:00:00:00:01:11,10.0.0.7\n02:00:00:00:01:12,10.0.0.007\n",
       {"line 3: ip 10.0.0.7 twice in the file (also line 2)"}},
      {"a quote left open", "mac,ip\n02:00:00:00:01:11,\"10.0.0.7\n", {"line 2: a quoted cell is not closed"}},
      {"text after a closing quote", "mac,ip\n02:00:00:00:01:11,\"10.0.0.7\"x\n",
       {"line 2: text after the closing quote of a cell"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InventoryParse p = parse_inventory(c.text);
    // A refused file keeps no rows at all, so nothing from it can be planned or sent.
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.errors, c.errors);
    EXPECT_TRUE(p.inventory.rows.empty()) << "nothing of a refused file is used";
  }
}

TEST(Inventory, the_dry_run_lists_each_changed_field_of_each_device) {
  // The three devices share the same found settings, which the dry-run lines quote as the old
  // values.
  const std::vector<TTVKDevice> devices = {found(0x11, "10.0.0.7"), found(0x12, "10.0.0.8"),
                                           found(0x13, "10.0.0.9")};
  const Inventory inv = parsed(
      "mac,ip,netmask,gateway,http_port,dhcp\n"
      "02:00:00:00:01:11,10.0.0.17,,,,\n"
      "02:00:00:00:01:12,10.0.0.8,255.255.0.0,10.0.0.254,8080,on\n"
      "02:00:00:00:01:13,10.0.0.9,255.255.255.0,,80,off\n");
  const InventoryPlan plan = plan_inventory(inv, devices, false);
  EXPECT_TRUE(plan.may_send());
  // One line is written per field that differs from the device. Device 11 only moves its IP.
  // Device 13's row repeats every value the device already has, so it gives no line and is listed
  // as unchanged.
  EXPECT_EQ(plan.dry_run_lines(), (Lines{"02:00:00:00:01:11: ip 10.0.0.7 -> 10.0.0.17",
                                         "02:00:00:00:01:12: netmask 255.255.255.0 -> 255.255.0.0",
                                         "02:00:00:00:01:12: gateway 10.0.0.1 -> 10.0.0.254",
                                         "02:00:00:00:01:12: http_port 80 -> 8080",
                                         "02:00:00:00:01:12: dhcp off -> on"}));
  EXPECT_EQ(plan.unchanged, Lines{"line 4: 02:00:00:00:01:13: no change"});
  // Only the two devices that change are kept for sending.
  ASSERT_EQ(plan.devices.size(), 2u);
  // What is sent carries only what changes; the rest stays the device's.
  EXPECT_EQ(plan.devices[0].change.ip, "10.0.0.17");
  EXPECT_FALSE(plan.devices[0].change.netmask);
  // Device 12's row names its own IP, so the change sent to it leaves ip unset.
  EXPECT_FALSE(plan.devices[1].change.ip);
  EXPECT_EQ(plan.devices[1].change.http_port, "8080");
  EXPECT_EQ(plan.devices[1].change.dhcp, true);
  // The row's file line, 3, is kept so messages about this device can name it.
  EXPECT_EQ(plan.devices[1].line, 3);
}

TEST(Inventory, a_plan_that_would_clash_or_misses_devices_is_refused) {
  // Refusals stop the whole plan, not_found only reports, and to_send counts the devices the plan
  // would change.
  struct Case {
    const char* what;
    std::string text;
    bool strict;
    Lines refusals;
    Lines not_found;
    std::size_t to_send;  // devices the plan would change
  };
  // 11 at .7, 12 at .8, 13 at .9 (protocol version 2: no HTTP port).
  const std::vector<TTVKDevice> devices = {found(0x11, "10.0.0.7"), found(0x12, "10.0.0.8"),
                                           found(0x13, "10.0.0.9", 2)};
  const std::vector<Case> cases = {
      {"the address of a device not in the file", "mac,ip\n02:00:00:00:01:11,10.0.0.8\n", false,
       {"line 2: 02:00:00:00:01:11: ip 10.0.0.8 is the address of 02:00:00:00:01:12, which is not in the file"}, {}, 1},
      {"the address of a device whose row keeps it", "mac,ip,dhcp\n02:00:00:00:01:11,10.0.0.8,\n02:00:00:00:01:12,,on\n",
       false, {"line 2: 02:00:00:00:01:11: ip 10.0.0.8 is the address of 02:00:00:00:01:12, whose row keeps it"}, {}, 2},
      {"two devices swap their addresses", "mac,ip\n02:00:00:00:01:11,10.0.0.8\n02:00:00:00:01:12,10.0.0.7\n", false, {}, {}, 2},
      {"a device moves to an address that another one leaves",
       "mac,ip\n02:00:00:00:01:11,10.0.0.9\n02:00:00:00:01:13,10.0.0.19\n", false, {}, {}, 2},
      {"an HTTP port for a device without one", "mac,http_port\n02:00:00:00:01:13,8080\n", false,
       {"line 2: 02:00:00:00:01:13: http_port: the device (protocol version 2) has no HTTP port"}, {}, 0},
      {"a device not found: reported, the others go on", "mac,ip\n02:00:00:00:01:99,10.0.0.99\n02:00:00:00:01:11,10.0.0.17\n",
       false, {}, {"line 2: 02:00:00:00:01:99: no such device was found"}, 1},
      {"a device not found, strict", "mac,ip\n02:00:00:00:01:99,10.0.0.99\n02:00:00:00:01:11,10.0.0.17\n", true,
       {"line 2: 02:00:00:00:01:99: no such device was found (strict)"},
       {"line 2: 02:00:00:00:01:99: no such device was found"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InventoryPlan plan = plan_inventory(parsed(c.text), devices, c.strict);
    EXPECT_EQ(plan.refusals, c.refusals);
    // In every case may_send is true exactly when there are no refusals.
    EXPECT_EQ(plan.may_send(), c.refusals.empty());
    EXPECT_EQ(plan.not_found, c.not_found);
    EXPECT_EQ(plan.devices.size(), c.to_send);
  }
}

}  // namespace
}  // namespace tvk
