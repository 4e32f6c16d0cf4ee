/*
 * Tests for the simulator's device description. parse_device_line turns one line of key=value
 * pairs into a SimDevice: its profile, behaviour switches, EEPROM content and IO ports, with the
 * device's ordinal filling in default addresses. parse_device_list runs it over multi-line text,
 * and read_device_file over a file, collecting numbered errors next to the devices that did parse.
 * Most error checks look for a fragment of the message rather than the whole text. The last tests
 * check that demo_devices covers every protocol version, both modes and all three families, and
 * holds exactly one of each planted address mistake.
 */
#include "sim/device_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"
#include "protocol/product_family.h"
#include "sim/demo_network.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

// Parses a line that must succeed; the default ordinal 0 gives the first device's addresses.
SimDevice parse_ok(const std::string& line, int ordinal = 0) {
  SimDevice device;
  std::string error;
  // EXPECT rather than ASSERT, so a failed parse is reported with its line and reason, and
  // whatever device holds is still returned for the caller's own checks.
  EXPECT_TRUE(parse_device_line(line, ordinal, device, error)) << line << ": " << error;
  return device;
}

TEST(DeviceLine, the_example_line_sets_every_field) {
  const SimDevice device = parse_ok(
      "version=4 product=49 mode=boot bl=2.7 fw=1.5 mac=02:00:00:00:00:31 ip=127.0.1.31 "
      "netmask=255.0.0.0 gateway=127.0.0.1 flags=1 port=8080 link=255 status=7 "
      "name=\"Desk PDU\" variants=8 coldfire_name=\"Rack 3\"");
  const DeviceProfile& p = device.profile();
  EXPECT_EQ(p.protocol_version, 4);
  EXPECT_EQ(p.product_id, 49);
  EXPECT_TRUE(p.bootloader_mode);
  EXPECT_EQ(p.bl_major, 2);
  EXPECT_EQ(p.bl_minor, 7);
  EXPECT_EQ(p.fw_major, 1);
  EXPECT_EQ(p.fw_minor, 5);
  EXPECT_EQ(p.mac, (Mac{0x02, 0, 0, 0, 0, 0x31}));
  EXPECT_EQ(p.ip, (Ipv4{127, 0, 1, 31}));
  EXPECT_EQ(p.netmask, (Ipv4{255, 0, 0, 0}));
  EXPECT_EQ(p.gateway, (Ipv4{127, 0, 0, 1}));
  EXPECT_EQ(p.flags, 1);
  EXPECT_EQ(p.http_port, 8080);
  EXPECT_EQ(p.link_mode, 255);
  EXPECT_EQ(p.link_status, 7);
  EXPECT_EQ(p.name, "Desk PDU");
  EXPECT_EQ(p.variant_count, 8);
  // coldfire_name is stored in the EEPROM from byte 40, not in the profile; "Rack 3" fills bytes
  // 40..45.
  EXPECT_EQ(std::string(device.eeprom().begin() + 40, device.eeprom().begin() + 46), "Rack 3");
  // The byte after the name is zero, ending the stored text.
  EXPECT_EQ(device.eeprom()[46], 0);
}

// With no keys, every field takes its default, and the MAC and IP grow with the ordinal.
TEST(DeviceLine, an_empty_line_gives_the_defaults_numbered_by_position) {
  const DeviceProfile first = parse_ok("", 0).profile();
  const DeviceProfile tenth = parse_ok("", 9).profile();
  // Ordinal 299 checks the carry out of the last address byte.
  const DeviceProfile far = parse_ok("", 299).profile();
  EXPECT_EQ(first.protocol_version, 4);
  EXPECT_EQ(first.product_id, 49);
  EXPECT_FALSE(first.bootloader_mode);
  EXPECT_EQ(first.http_port, 80);
  EXPECT_EQ(first.mac, (Mac{0x02, 0, 0, 0, 0, 0x01}));
  EXPECT_EQ(first.ip, (Ipv4{127, 0, 1, 1}));
  EXPECT_EQ(tenth.mac, (Mac{0x02, 0, 0, 0, 0, 0x0A}));
  EXPECT_EQ(tenth.ip, (Ipv4{127, 0, 1, 10}));
  // Device number 300 is 0x012C, so the carry shows up in the two low MAC bytes.
  EXPECT_EQ(far.mac, (Mac{0x02, 0, 0, 0, 0x01, 0x2C}));
  EXPECT_EQ(far.ip, (Ipv4{127, 0, 2, 44}));
  // Without an eeprom key, the memory starts erased.
  EXPECT_EQ(parse_ok("").eeprom()[40], kErasedByte);
}

TEST(DeviceLine, value_forms) {
  struct Case {
    const char* line;
    // Each case gives a predicate instead of a single expected value, so one table can check
    // fields of different types.
    std::function<bool(const DeviceProfile&)> holds;
  };
  const std::vector<Case> cases{
      {"mode=bootloader", [](auto& p) { return p.bootloader_mode; }},
      {"mode=fw", [](auto& p) { return !p.bootloader_mode; }},
      {"fw=none", [](auto& p) { return p.fw_major == 255 && p.fw_minor == 255; }},
      {"link=auto", [](auto& p) { return p.link_mode == 255; }},
      {"link=none", [](auto& p) { return p.link_mode == 0; }},
      {"flags=0x14", [](auto& p) { return p.flags == 0x14; }},
      {"product=0x0131", [](auto& p) { return p.product_id == 0x131; }},
      {"mac=02-AA-bb-00-00-01", [](auto& p) { return p.mac == Mac{0x02, 0xAA, 0xBB, 0, 0, 1}; }},
      {"name=\"say \\\"hi\\\" \\\\o/\"", [](auto& p) { return p.name == "say \"hi\" \\o/"; }},
      {"name=\"a # b\"", [](auto& p) { return p.name == "a # b"; }},
      {"name=plain", [](auto& p) { return p.name == "plain"; }},
      {"name=\"\"", [](auto& p) { return p.name.empty(); }},
      {"\tversion=2 \t product=7  ",
       [](auto& p) { return p.protocol_version == 2 && p.product_id == 7; }},
  };
  // The line is streamed on failure, so the message shows which case broke.
  for (const Case& c : cases) EXPECT_TRUE(c.holds(parse_ok(c.line).profile())) << c.line;
}

// Each case also checks that the parser names the reason, found as a substring of the error.
TEST(DeviceLine, bad_input_is_refused_with_a_reason) {
  const struct {
    const char* line;
    const char* error_part;
  } cases[] = {
      {"colour=red", "unknown key 'colour'"},
      {"version", "'version' is not key=value"},
      {"version=5", "bad value '5' for 'version': expected 2, 3 or 4"},
      {"version=1", "for 'version'"},
      {"product=70000", "for 'product'"},
      {"version=3 product=300", "product 300 does not fit the one-byte product id of version 3"},
      {"mode=sleep", "expected boot or firmware"},
      {"bl=2", "a version like 2.7"},
      {"fw=1.256", "for 'fw'"},
      {"mac=02:00:00:00:00", "for 'mac'"},
      {"mac=02:00:00:00:00:XY", "for 'mac'"},
      {"ip=127.0.1", "for 'ip'"},
      {"ip=127.0.1.256", "for 'ip'"},
      {"netmask=a.b.c.d", "for 'netmask'"},
      {"port=65536", "for 'port'"},
      {"flags=-1", "for 'flags'"},
      {"variants=256", "for 'variants'"},
      {"name=\"sixteen chars!!!\"", "at most 15 characters"},
      {"coldfire_name=\"thirty-three characters are too many\"", "at most 32 characters"},
      {"name=\"open", "missing closing quote"},
      {"name=\"a\"b", "blank expected after the quoted value of 'name'"},
      {"ip=127.0.1.1 ip=127.0.1.2", "key 'ip' given twice"},
  };
  for (const auto& c : cases) {
    SimDevice device;
    std::string error;
    // A fresh device and error string for each case, so one case cannot affect the next.
    EXPECT_FALSE(parse_device_line(c.line, 0, device, error)) << c.line;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.line << " -> " << error;
  }
}

// Commands can be given by name or by number, and the delay keys merge into one map.
TEST(DeviceLine, behaviour_keys_set_the_switches) {
  const SimDevice device = parse_ok(
      "answer_status=prepare:5,14:2 answer_delay=page:300,0x0C:40 reset_delay=2500 "
      "no_answer=save_config,15 refuse_page=7:9 short_page_ack=yes branded=on "
      "branded_status=0x21 fw_checksum_bad=true fw_hangs=yes");
  const DeviceSwitches& s = device.switches();
  // The expected map shows prepare stored as command 3; 14 is given by number.
  EXPECT_EQ(s.answer_status, (std::map<std::uint8_t, std::uint8_t>{{3, 5}, {14, 2}}));
  // reset_delay goes into the same map as answer_delay, under command 5, next to page (4) and 0x0C
  // (12).
  EXPECT_EQ(s.answer_delay_ms,
            (std::map<std::uint8_t, std::uint32_t>{{4, 300}, {5, 2500}, {12, 40}}));
  EXPECT_EQ(s.no_answer, (std::set<std::uint8_t>{2, 15}));
  ASSERT_TRUE(s.refused_page.has_value());
  EXPECT_EQ(s.refused_page->page, 7);
  EXPECT_EQ(s.refused_page->status, 9);
  EXPECT_TRUE(s.short_page_ack);
  EXPECT_TRUE(s.branded);
  EXPECT_EQ(s.branded_status, 0x21);
  EXPECT_TRUE(s.fw_checksum_bad);
  EXPECT_TRUE(s.fw_hangs);

  // Default case: refuse_page without ":STATUS" falls back to kStatusRefusedPage, and format_delay
  // adds command 12.
  const DeviceSwitches defaults = parse_ok("refuse_page=3 format_delay=10").switches();
  EXPECT_EQ(defaults.refused_page->status, kStatusRefusedPage);
  EXPECT_EQ(defaults.answer_delay_ms, (std::map<std::uint8_t, std::uint32_t>{{12, 10}}));
  EXPECT_FALSE(defaults.branded);
  EXPECT_FALSE(defaults.fw_checksum_bad);
  EXPECT_FALSE(defaults.fw_hangs);
  EXPECT_TRUE(defaults.answer_status.empty());
}

// Every command name stands for its number.
TEST(DeviceLine, command_names_and_numbers_are_the_same) {
  // command_names yields name/number pairs; each pair must give the same one-element no_answer
  // set.
  for (const auto& [name, code] : command_names()) {
    const SimDevice by_name = parse_ok("no_answer=" + name);
    const SimDevice by_number = parse_ok("no_answer=" + std::to_string(code));
    EXPECT_EQ(by_name.switches().no_answer, by_number.switches().no_answer) << name;
    EXPECT_EQ(by_name.switches().no_answer.count(code), 1u) << name;
  }
}

// EEPROM fill modes, and IO port values with their input masks.
TEST(DeviceLine, eeprom_content_and_io_ports) {
  const SimDevice pattern = parse_ok("eeprom=pattern coldfire_name=Rack");
  EXPECT_EQ(pattern.eeprom()[0], eeprom_pattern_byte(0));
  // Index 8191 is read, so the EEPROM is at least 8192 bytes.
  EXPECT_EQ(pattern.eeprom()[8191], eeprom_pattern_byte(8191));
  EXPECT_EQ(std::string(pattern.eeprom().begin() + 40, pattern.eeprom().begin() + 44), "Rack");
  // A 4-character name writes only its own bytes, so byte 72, just past the 32-byte field, still
  // holds the pattern.
  EXPECT_EQ(pattern.eeprom()[72], eeprom_pattern_byte(72)) << "the name keeps to its 32 bytes";
  // The same offset in two 512-byte blocks must differ, so a misplaced block cannot match by
  // chance.
  EXPECT_NE(eeprom_pattern_byte(6), eeprom_pattern_byte(512 + 6)) << "blocks differ";

  const SimDevice zero = parse_ok("eeprom=zero");
  EXPECT_TRUE(
      std::all_of(zero.eeprom().begin(), zero.eeprom().end(), [](auto b) { return b == 0; }));

  // io gives exactly four port values and io_inputs four masks, in port order.
  const SimDevice ports = parse_ok("io=0x0E,1,2,0xEF io_inputs=0,0,0xF0,0");
  EXPECT_EQ(ports.io_port(0).read(), 0x0E);
  EXPECT_EQ(ports.io_port(3).read(), 0xEF);
  EXPECT_EQ(ports.io_port(2).input_mask, 0xF0);
  // A port not set in the line reads kIoPortResetValue.
  EXPECT_EQ(parse_ok("").io_port(1).read(), kIoPortResetValue);
}

TEST(DeviceLine, bad_behaviour_values_are_refused_with_a_reason) {
  const struct {
    const char* line;
    const char* error_part;
  } cases[] = {
      {"answer_status=3", "for 'answer_status'"},
      {"answer_status=3:256", "for 'answer_status'"},
      {"answer_status=16:1", "for 'answer_status'"},
      {"answer_status=0:1", "for 'answer_status'"},
      {"answer_status=3:1,", "for 'answer_status'"},
      {"answer_status=flash:1", "for 'answer_status'"},
      {"answer_delay=4:3600001", "MS up to 3600000"},
      {"reset_delay=soon", "for 'reset_delay'"},
      {"no_answer=", "for 'no_answer'"},
      {"no_answer=2,,5", "for 'no_answer'"},
      {"refuse_page=70000", "for 'refuse_page'"},
      {"refuse_page=3:0", "STATUS 1..255"},
      {"branded=maybe", "yes or no"},
      {"branded_status=0", "a status 1..255"},
      {"fw_checksum_bad=2", "yes or no"},
      {"fw_hangs=later", "yes or no"},
      {"short_page_ack=", "yes or no"},
      {"io=1,2,3", "four port values"},
      {"io=1,2,3,256", "four port values"},
      {"io_inputs=1,2,3,4,5", "four pin masks"},
      {"eeprom=random", "erased, zero or pattern"},
  };
  for (const auto& c : cases) {
    SimDevice device;
    std::string error;
    EXPECT_FALSE(parse_device_line(c.line, 0, device, error)) << c.line;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.line << " -> " << error;
  }
}

// Ordinals count only devices, starting from the given 5, so comment and blank lines, including a
// CR-only one, use none.
TEST(DeviceList, skips_comments_and_blank_lines_and_numbers_devices_on) {
  const DeviceListResult result = parse_device_list(
      "# two devices\n"
      "\n"
      "version=2 product=1   # trailing comment\n"
      "   \r\n"
      "version=3 product=4 mode=boot\r\n",
      5);
  ASSERT_TRUE(result.ok()) << result.errors.front();
  ASSERT_EQ(result.devices.size(), 2u);
  EXPECT_EQ(result.devices[0].profile().protocol_version, 2);
  // The first device has ordinal 5, so it gets 127.0.1.6.
  EXPECT_EQ(result.devices[0].profile().ip, (Ipv4{127, 0, 1, 6}));
  EXPECT_EQ(result.devices[1].profile().protocol_version, 3);
  EXPECT_TRUE(result.devices[1].profile().bootloader_mode);
  EXPECT_EQ(result.devices[1].profile().ip, (Ipv4{127, 0, 1, 7}));
}

// A bad line is reported and dropped, while parsing goes on; errors use physical line numbers,
// comment lines included.
TEST(DeviceList, reports_every_bad_line_with_its_number) {
  const DeviceListResult result = parse_device_list(
      "version=4\n"
      "# fine so far\n"
      "version=9\n"
      "product=1\n"
      "speed=fast\n");
  EXPECT_EQ(result.devices.size(), 2u);
  ASSERT_EQ(result.errors.size(), 2u);
  // rfind(..., 0) == 0 checks that the message starts with the prefix.
  EXPECT_EQ(result.errors[0].rfind("line 3: ", 0), 0u) << result.errors[0];
  EXPECT_EQ(result.errors[1], "line 5: unknown key 'speed'");
}

TEST(DeviceList, refuses_a_mac_used_twice) {
  const DeviceListResult result =
      parse_device_list("mac=02:00:00:00:00:07\nmac=02:00:00:00:00:01\nmac=02:00:00:00:00:07\n");
  // Three lines with two uses of one MAC give exactly one error.
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], "MAC 02:00:00:00:00:07 is used by more than one device");

  // A clone says so, and only the clone may reuse the MAC.
  const DeviceListResult clone = parse_device_list(
      "mac=02:00:00:00:00:07\nmac=02:00:00:00:00:07 ip=127.0.1.27 shared_mac=yes\n");
  EXPECT_TRUE(clone.ok()) << clone.errors.front();
  EXPECT_EQ(clone.devices.size(), 2u);
  // shared_mac on the earlier device does not excuse the later reuse.
  EXPECT_FALSE(parse_device_list("mac=02:00:00:00:00:07 shared_mac=yes\nmac=02:00:00:00:00:07\n").ok());
}

TEST(DeviceFile, errors_name_the_file) {
  // The random seed in the file name keeps separate runs from sharing one file.
  const auto path =
      std::filesystem::temp_directory_path() /
      ("tvk_devices_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
  std::ofstream(path) << "version=4\nversion=x\n";
  const DeviceListResult result = read_device_file(path.string());
  // The file is removed before the assertions, so a failed ASSERT does not leave it behind.
  std::filesystem::remove(path);
  ASSERT_EQ(result.errors.size(), 1u);
  // File errors carry the path before the usual "line N: " prefix, and the good line still yields
  // its device.
  EXPECT_EQ(result.errors[0].rfind(path.string() + ": line 2: ", 0), 0u) << result.errors[0];
  EXPECT_EQ(result.devices.size(), 1u);

  // A file that cannot be opened gives one error and no line errors.
  const DeviceListResult missing = read_device_file("/nonexistent/devices.txt");
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_EQ(missing.errors[0], "/nonexistent/devices.txt: cannot be read");
}

// The demo network is what the tool's demo and the end-to-end checks rely on.
TEST(DemoNetwork, covers_versions_modes_and_families) {
  const std::vector<SimDevice> devices = demo_devices();
  // There must be at least six devices.
  ASSERT_GE(devices.size(), 6u);
  std::set<int> versions;
  std::set<bool> modes;
  std::set<Family> families;
  bool named_product_1 = false;
  bool coldfire_with_eeprom_name = false;
  for (const SimDevice& d : devices) {
    const DeviceProfile& p = d.profile();
    versions.insert(p.protocol_version);
    modes.insert(p.bootloader_mode);
    families.insert(family_of(p.product_id));
    named_product_1 |= p.product_id == 1 && !p.name.empty();
    // Byte 40 differing from kErasedByte shows the ColdFire name was written to the EEPROM.
    coldfire_with_eeprom_name |= is_coldfire(p.product_id) && d.eeprom()[40] != kErasedByte;
  }
  EXPECT_EQ(versions, (std::set<int>{2, 3, 4}));
  EXPECT_EQ(modes.size(), 2u);
  EXPECT_TRUE(families.count(Family::Atmel) && families.count(Family::Freescale) &&
              families.count(Family::ColdFire));
  EXPECT_TRUE(named_product_1);
  EXPECT_TRUE(coldfire_with_eeprom_name);
}

// The deliberate mistakes the list warns about: one IP address twice, one
// MAC twice (the second at another address), one device off loopback. The
// tool never sends to that one's address: it is an Atmel device, reached by
// broadcast only.
TEST(DemoNetwork, has_one_of_each_deliberate_mistake) {
  const std::vector<SimDevice> devices = demo_devices();
  // Counts how often each IP is used, and collects the set of IPs behind each MAC.
  std::map<Ipv4, int> by_ip;
  std::map<Mac, std::set<Ipv4>> ips_by_mac;
  std::vector<const SimDevice*> off_loopback;
  for (const SimDevice& d : devices) {
    ++by_ip[d.profile().ip];
    ips_by_mac[d.mac()].insert(d.profile().ip);
    if (d.profile().ip[0] != 127) off_loopback.push_back(&d);
  }
  // Exactly one IP is shared by two devices.
  EXPECT_EQ(std::count_if(by_ip.begin(), by_ip.end(), [](const auto& e) { return e.second == 2; }), 1);
  // Exactly one MAC appears at two different addresses.
  EXPECT_EQ(std::count_if(ips_by_mac.begin(), ips_by_mac.end(),
                          [](const auto& e) { return e.second.size() == 2; }),
            1);
  ASSERT_EQ(off_loopback.size(), 1u);
  // ipv4_text gives dotted-decimal text, so the address can be compared as a string.
  EXPECT_EQ(ipv4_text(off_loopback[0]->profile().ip), "192.168.77.20");
  EXPECT_TRUE(is_atmel(off_loopback[0]->profile().product_id));
}

}  // namespace
}  // namespace tvk::sim
