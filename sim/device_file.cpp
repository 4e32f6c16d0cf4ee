/*
 * Turns device-list text into simulated devices. Each line left after '#' comments are removed and
 * blank lines skipped is split into key=value pairs. Each key is looked up in a table of setters
 * that fill a LineSettings, starting from defaults derived from the device's ordinal. A line with
 * an unknown, repeated or badly valued key, or an inconsistent product, is rejected with one
 * message, while the other lines still produce devices. After the last line, a repeated MAC is
 * reported unless the later device allows it. read_device_file adds the path to every message.
 */
#include "sim/device_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace tvk::sim {

namespace {

// One pair in the order it appears on the line; a quoted value is stored without its quotes and
// escapes.
struct KeyValue {
  std::string key;
  std::string value;
};

// '\r' counts as blank, so lines from a CRLF file parse the same as LF lines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a quoted value starting after the opening quote at pos.
bool read_quoted(std::string_view line, std::size_t& pos, std::string& value, std::string& error) {
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      // Steps past the closing quote, so the caller can check the character that follows.
      ++pos;
      return true;
    }
    // Example: "a\"b" yields a"b. A backslash as the last character is kept, and the loop then
    // ends with the missing-quote error.
    if (c == '\\' && pos + 1 < line.size()) ++pos;  // \" and \\ stand for themselves
    value.push_back(line[pos]);
  }
  error = "missing closing quote";
  return false;
}

bool split_pairs(std::string_view line, std::vector<KeyValue>& pairs, std::string& error) {
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size()) return true;
    const std::size_t key_start = pos;
    while (pos < line.size() && !is_blank(line[pos]) && line[pos] != '=') ++pos;
    KeyValue pair{std::string(line.substr(key_start, pos - key_start)), {}};
    if (pos >= line.size() || line[pos] != '=') {
      error = "'" + pair.key + "' is not key=value";
      return false;
    }
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      if (!read_quoted(line, pos, pair.value, error)) return false;
      // A quoted value must end at a blank or at the end of the line, so name="a"b is an error and
      // is not joined into one value.
      if (pos < line.size() && !is_blank(line[pos])) {
        error = "blank expected after the quoted value of '" + pair.key + "'";
        return false;
      }
    } else {
      const std::size_t value_start = pos;
      while (pos < line.size() && !is_blank(line[pos])) ++pos;
      pair.value = std::string(line.substr(value_start, pos - value_start));
    }
    pairs.push_back(std::move(pair));
  }
}

template <typename T>
bool number_into(const std::string& value, std::uint32_t max, T& field) {
  std::uint32_t n = 0;
  if (!parse_number(value, max, n)) return false;
  // The field is written only after a successful parse, and the cast keeps the value only while
  // max fits in T.
  field = static_cast<T>(n);
  return true;
}

bool parse_mode(const std::string& value, bool& bootloader_mode) {
  if (value == "boot" || value == "bootloader")
    bootloader_mode = true;
  else if (value == "firmware" || value == "fw")
    bootloader_mode = false;
  else
    return false;
  return true;
}

bool parse_firmware_version(const std::string& value, DeviceProfile& p) {
  if (value == "none") {
    p.fw_major = p.fw_minor = kNoFirmwarePart;
    return true;
  }
  return parse_version(value, p.fw_major, p.fw_minor);
}

bool parse_link_mode(const std::string& value, std::uint8_t& link_mode) {
  // "auto" is stored as 255 and "none" as 0; any other value must be a number up to 255.
  if (value == "auto")
    link_mode = 255;
  else if (value == "none")
    link_mode = 0;
  else
    return number_into(value, 255, link_mode);
  return true;
}

bool parse_name(const std::string& value, std::size_t max_length, std::string& name) {
  if (value.size() > max_length) return false;
  name = value;
  return true;
}

// How the whole EEPROM is filled before an optional name is written into it.
enum class EepromFill { Erased, Zero, Pattern };
using PortBytes = std::array<std::uint8_t, kIoPortCount>;

// What one line describes: the profile, the switches and, if given, the
// EEPROM content and the IO ports.
struct LineSettings {
  DeviceProfile profile;
  DeviceSwitches switches;
  EepromFill eeprom_fill = EepromFill::Erased;
  std::optional<std::string> eeprom_name;
  std::optional<PortBytes> io_values;
  std::optional<PortBytes> io_inputs;
};

// "a,b,c": the items between the commas, none of them empty.
bool split_list(const std::string& value, std::vector<std::string>& items) {
  // Example: "a,b" gives two items, while "a,,b", a trailing comma or an empty value returns
  // false.
  items.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    // When no comma is left the count is npos, and substr takes the rest of the string.
    items.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
    if (items.back().empty()) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// "left:right" into its two halves; right stays empty without a colon.
void split_pair(const std::string& item, std::string& left, std::string& right) {
  // Example: "reset:200" gives "reset" and "200", while "7:" and "7" both leave right empty.
  const std::size_t colon = item.find(':');
  left = item.substr(0, colon);
  right = colon == std::string::npos ? std::string{} : item.substr(colon + 1);
}

// One hour in milliseconds.
constexpr std::uint32_t kMaxAnswerDelayMs = 3600000;
constexpr std::uint32_t kHighestCommand = 15;

bool parse_command(const std::string& text, std::uint8_t& command) {
  for (const auto& [name, code] : command_names()) {
    if (text == name) {
      command = code;
      return true;
    }
  }
  std::uint32_t code = 0;
  // A numeric command must be 1..15, which also admits codes that have no name in command_names,
  // such as 8 and 11.
  if (!parse_number(text, kHighestCommand, code) || code == 0) return false;
  command = static_cast<std::uint8_t>(code);
  return true;
}

bool parse_yes_no(const std::string& value, bool& flag) {
  if (value == "yes" || value == "1" || value == "true" || value == "on")
    flag = true;
  else if (value == "no" || value == "0" || value == "false" || value == "off")
    flag = false;
  else
    return false;
  return true;
}

// "CMD:N,CMD:N": N up to max for each command.
template <typename T>
bool parse_command_numbers(const std::string& value, std::uint32_t max,
                           std::map<std::uint8_t, T>& into) {
  std::vector<std::string> items;
  if (!split_list(value, items)) return false;
  // The items are parsed into a temporary map, so a bad item leaves `into` untouched. A command
  // given twice takes its later number.
  std::map<std::uint8_t, T> parsed;
  for (const std::string& item : items) {
    std::string command_text, number_text;
    split_pair(item, command_text, number_text);
    std::uint8_t command = 0;
    T number{};
    if (!parse_command(command_text, command) || !number_into(number_text, max, number))
      return false;
    parsed[command] = number;
  }
  // The results are merged, so entries already set by reset_delay or format_delay stay unless this
  // list names the same command.
  for (const auto& [command, number] : parsed) into[command] = number;
  return true;
}

bool parse_port_bytes(const std::string& value, std::optional<PortBytes>& into) {
  std::vector<std::string> items;
  // Exactly kIoPortCount items are required, and `into` is set only once all of them parse.
  if (!split_list(value, items) || items.size() != kIoPortCount) return false;
  PortBytes bytes{};
  for (std::size_t i = 0; i < kIoPortCount; ++i)
    if (!number_into(items[i], 255, bytes[i])) return false;
  into = bytes;
  return true;
}

// A key's parser and what a bad value should have looked like.
struct KeyRule {
  // Returns false for a bad value; `expected` completes the error message after "expected".
  bool (*apply)(const std::string& value, LineSettings& line);
  const char* expected;
};

bool set_version(const std::string& v, LineSettings& l) {
  // number_into caps the value at 4 and the extra check rejects 0 and 1, so only 2, 3 and 4 pass.
  return number_into(v, 4, l.profile.protocol_version) && l.profile.protocol_version >= 2;
}
bool set_product(const std::string& v, LineSettings& l) {
  return number_into(v, 65535, l.profile.product_id);
}
bool set_mode(const std::string& v, LineSettings& l) {
  return parse_mode(v, l.profile.bootloader_mode);
}
bool set_bl(const std::string& v, LineSettings& l) {
  return parse_version(v, l.profile.bl_major, l.profile.bl_minor);
}
bool set_fw(const std::string& v, LineSettings& l) { return parse_firmware_version(v, l.profile); }
bool set_variants(const std::string& v, LineSettings& l) {
  return number_into(v, 255, l.profile.variant_count);
}
bool set_mac(const std::string& v, LineSettings& l) { return parse_mac(v, l.profile.mac); }
bool set_ip(const std::string& v, LineSettings& l) { return parse_ipv4(v, l.profile.ip); }
bool set_netmask(const std::string& v, LineSettings& l) { return parse_ipv4(v, l.profile.netmask); }
bool set_gateway(const std::string& v, LineSettings& l) { return parse_ipv4(v, l.profile.gateway); }
bool set_flags(const std::string& v, LineSettings& l) {
  return number_into(v, 255, l.profile.flags);
}
bool set_port(const std::string& v, LineSettings& l) {
  return number_into(v, 65535, l.profile.http_port);
}
bool set_link(const std::string& v, LineSettings& l) {
  return parse_link_mode(v, l.profile.link_mode);
}
bool set_status(const std::string& v, LineSettings& l) {
  return number_into(v, 255, l.profile.link_status);
}
bool set_name(const std::string& v, LineSettings& l) {
  return parse_name(v, kDeviceNameLength, l.profile.name);
}
bool set_eeprom_name(const std::string& v, LineSettings& l) {
  std::string name;
  if (!parse_name(v, kEepromNameLength, name)) return false;
  l.eeprom_name = name;
  return true;
}

bool set_eeprom_fill(const std::string& v, LineSettings& l) {
  if (v == "erased")
    l.eeprom_fill = EepromFill::Erased;
  else if (v == "zero")
    l.eeprom_fill = EepromFill::Zero;
  else if (v == "pattern")
    l.eeprom_fill = EepromFill::Pattern;
  else
    return false;
  return true;
}
bool set_answer_status(const std::string& v, LineSettings& l) {
  return parse_command_numbers(v, 255, l.switches.answer_status);
}
bool set_answer_delay(const std::string& v, LineSettings& l) {
  return parse_command_numbers(v, kMaxAnswerDelayMs, l.switches.answer_delay_ms);
}
bool set_delay_of(std::uint8_t command, const std::string& v, LineSettings& l) {
  // Writes straight into the answer_delay_ms map, so the key that comes later on the line wins for
  // the same command.
  return number_into(v, kMaxAnswerDelayMs, l.switches.answer_delay_ms[command]);
}
// Codes 5 and 12 are the ones command_names gives to reset and format.
bool set_reset_delay(const std::string& v, LineSettings& l) { return set_delay_of(5, v, l); }
bool set_format_delay(const std::string& v, LineSettings& l) { return set_delay_of(12, v, l); }
bool set_no_answer(const std::string& v, LineSettings& l) {
  std::vector<std::string> items;
  if (!split_list(v, items)) return false;
  for (const std::string& item : items) {
    std::uint8_t command = 0;
    if (!parse_command(item, command)) return false;
    // Adds to the set, so a command listed twice is harmless.
    l.switches.no_answer.insert(command);
  }
  return true;
}
bool set_refuse_page(const std::string& v, LineSettings& l) {
  std::string page_text, status_text;
  split_pair(v, page_text, status_text);
  RefusedPage refused;
  if (!number_into(page_text, 65535, refused.page)) return false;
  // "7" or "7:" keeps the RefusedPage default status; an explicit status must be 1..255.
  if (!status_text.empty() &&
      (!number_into(status_text, 255, refused.status) || refused.status == 0))
    return false;
  l.switches.refused_page = refused;
  return true;
}
bool set_short_page_ack(const std::string& v, LineSettings& l) {
  return parse_yes_no(v, l.switches.short_page_ack);
}
bool set_branded(const std::string& v, LineSettings& l) {
  return parse_yes_no(v, l.switches.branded);
}
bool set_branded_status(const std::string& v, LineSettings& l) {
  // The value is stored before the check, but a 0 rejects the whole line.
  return number_into(v, 255, l.switches.branded_status) && l.switches.branded_status != 0;
}
bool set_fw_checksum_bad(const std::string& v, LineSettings& l) {
  return parse_yes_no(v, l.switches.fw_checksum_bad);
}
bool set_fw_hangs(const std::string& v, LineSettings& l) {
  return parse_yes_no(v, l.switches.fw_hangs);
}
bool set_shared_mac(const std::string& v, LineSettings& l) {
  return parse_yes_no(v, l.switches.shared_mac);
}
bool set_io(const std::string& v, LineSettings& l) { return parse_port_bytes(v, l.io_values); }
bool set_io_inputs(const std::string& v, LineSettings& l) {
  return parse_port_bytes(v, l.io_inputs);
}

const std::map<std::string, KeyRule>& key_rules() {
  // Built once on first use. coldfire_name and eeprom_name share one setter, so the duplicate-key
  // check cannot catch both on a line and the later one wins.
  static const std::map<std::string, KeyRule> rules{
      {"version", {set_version, "2, 3 or 4"}},
      {"product", {set_product, "a product id 0..65535"}},
      {"mode", {set_mode, "boot or firmware"}},
      {"bl", {set_bl, "a version like 2.7"}},
      {"fw", {set_fw, "a version like 1.5, or none"}},
      {"variants", {set_variants, "a count 0..255"}},
      {"mac", {set_mac, "a MAC like 02:00:00:00:00:31"}},
      {"ip", {set_ip, "a dotted address"}},
      {"netmask", {set_netmask, "a dotted address"}},
      {"gateway", {set_gateway, "a dotted address"}},
      {"flags", {set_flags, "a number 0..255"}},
      {"port", {set_port, "a port 0..65535"}},
      {"link", {set_link, "0..255, auto or none"}},
      {"status", {set_status, "a number 0..255"}},
      {"name", {set_name, "at most 15 characters"}},
      {"coldfire_name", {set_eeprom_name, "at most 32 characters"}},
      {"eeprom_name", {set_eeprom_name, "at most 32 characters"}},
      {"eeprom", {set_eeprom_fill, "erased, zero or pattern"}},
      {"answer_status", {set_answer_status, "CMD:STATUS,... with STATUS 0..255"}},
      {"answer_delay", {set_answer_delay, "CMD:MS,... with MS up to 3600000"}},
      {"reset_delay", {set_reset_delay, "milliseconds up to 3600000"}},
      {"format_delay", {set_format_delay, "milliseconds up to 3600000"}},
      {"no_answer", {set_no_answer, "CMD,... (a command number 1..15 or name)"}},
      {"refuse_page", {set_refuse_page, "a page number, or PAGE:STATUS with STATUS 1..255"}},
      {"short_page_ack", {set_short_page_ack, "yes or no"}},
      {"branded", {set_branded, "yes or no"}},
      {"branded_status", {set_branded_status, "a status 1..255"}},
      {"fw_checksum_bad", {set_fw_checksum_bad, "yes or no"}},
      {"fw_hangs", {set_fw_hangs, "yes or no"}},
      {"shared_mac", {set_shared_mac, "yes or no"}},
      {"io", {set_io, "four port values V0,V1,V2,V3 of 0..255"}},
      {"io_inputs", {set_io_inputs, "four pin masks M0,M1,M2,M3 of 0..255"}},
  };
  return rules;
}

DeviceProfile default_profile(int ordinal) {
  DeviceProfile p;
  const int n = ordinal + 1;
  p.mac = {0x02,
           0x00,
           0x00,
           0x00,
           static_cast<std::uint8_t>(n >> 8 & 0xFF),
           static_cast<std::uint8_t>(n & 0xFF)};
  p.ip = {127, 0, static_cast<std::uint8_t>(1 + (n >> 8 & 0xFF)),
          static_cast<std::uint8_t>(n & 0xFF)};
  return p;
}

void fill_eeprom(SimDevice& device, EepromFill fill) {
  auto eeprom = device.eeprom();
  for (std::size_t i = 0; i < eeprom.size(); ++i) {
    // The pattern depends only on the address, so saving and restoring can be checked byte by
    // byte.
    eeprom[i] = fill == EepromFill::Zero      ? std::uint8_t{0}
                : fill == EepromFill::Pattern ? eeprom_pattern_byte(i)
                                              : kErasedByte;
  }
}

bool check_consistency(const DeviceProfile& p, std::string& error) {
  // Versions 2 and 3 carry a one-byte product id, so version=3 product=300 is rejected. The check
  // runs after all keys, so key order does not matter.
  if (p.protocol_version < 4 && p.product_id > 255) {
    error = "product " + std::to_string(p.product_id) +
            " does not fit the one-byte product id of version " +
            std::to_string(p.protocol_version);
    return false;
  }
  return true;
}

std::string_view strip_comment(std::string_view line) {
  // A '#' starts a comment unless it is inside a quoted value.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash skips the next character only inside quotes, so name="A#1" # note keeps A#1.
    if (line[i] == '\\' && quoted)
      ++i;
    else if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == '#' && !quoted)
      return line.substr(0, i);
  }
  return line;
}

bool is_empty_line(std::string_view line) {
  for (char c : line)
    if (!is_blank(c)) return false;
  return true;
}

}  // namespace

bool parse_device_line(std::string_view line, int ordinal, SimDevice& device, std::string& error) {
  std::vector<KeyValue> pairs;
  if (!split_pairs(line, pairs, error)) return false;
  LineSettings settings;
  // Defaults come first so that keys given on the line override them, in line order.
  settings.profile = default_profile(ordinal);
  std::set<std::string> seen;
  for (const KeyValue& pair : pairs) {
    const auto rule = key_rules().find(pair.key);
    if (rule == key_rules().end()) {
      error = "unknown key '" + pair.key + "'";
      return false;
    }
    if (!seen.insert(pair.key).second) {
      error = "key '" + pair.key + "' given twice";
      return false;
    }
    // The line stops at the first failing key. The device is assigned only when every step
    // succeeds.
    if (!rule->second.apply(pair.value, settings)) {
      error = "bad value '" + pair.value + "' for '" + pair.key + "': expected " +
              rule->second.expected;
      return false;
    }
  }
  if (!check_consistency(settings.profile, error)) return false;
  // Replaces whatever the caller's device held, then applies the switches.
  device = SimDevice(std::move(settings.profile));
  device.switches() = std::move(settings.switches);
  fill_eeprom(device, settings.eeprom_fill);
  // Runs after the fill so that the fill does not overwrite the name.
  if (settings.eeprom_name) device.set_eeprom_name(*settings.eeprom_name);
  for (std::size_t port = 0; port < kIoPortCount; ++port) {
    IoPort& io = device.io_port(port);
    // Given port values set both the latch and the input levels to the same byte.
    if (settings.io_values) io.latch = io.input_levels = (*settings.io_values)[port];
    if (settings.io_inputs) io.input_mask = (*settings.io_inputs)[port];
  }
  return true;
}

std::vector<std::string> device_keys() {
  std::vector<std::string> keys;
  // The map is ordered, so the keys come out alphabetically.
  for (const auto& entry : key_rules()) keys.push_back(entry.first);
  return keys;
}

const std::vector<std::pair<std::string, std::uint8_t>>& command_names() {
  // Codes 8 and 11 have no names and can be used only as numbers.
  static const std::vector<std::pair<std::string, std::uint8_t>> names{
      {"search", 1},          {"save_config", 2}, {"prepare", 3},      {"page", 4},
      {"reset", 5},           {"io_read", 6},     {"io_write", 7},     {"ping", 9},
      {"set_mac", 10},        {"format", 12},     {"eeprom_read", 13}, {"eeprom_write", 14},
      {"enter_firmware", 15},
  };
  return names;
}

std::uint8_t eeprom_pattern_byte(std::size_t address) {
  // Example: address 0x0102 gives 0x02 ^ 37 = 0x27. Addresses below 256 give themselves, and
  // products above 255 are cut to their low byte.
  return static_cast<std::uint8_t>((address & 0xFF) ^ ((address >> 8) * 37));
}

DeviceListResult parse_device_list(std::string_view text, int first_ordinal) {
  DeviceListResult result;
  std::istringstream lines{std::string(text)};
  std::string raw;
  for (int line_number = 1; std::getline(lines, raw); ++line_number) {
    const std::string_view line = strip_comment(raw);
    if (is_empty_line(line)) continue;
    SimDevice device;
    std::string error;
    // Only accepted devices count toward the ordinal, so a rejected line takes no default address.
    const int ordinal = first_ordinal + static_cast<int>(result.devices.size());
    if (parse_device_line(line, ordinal, device, error))
      result.devices.push_back(std::move(device));
    else
      result.errors.push_back("line " + std::to_string(line_number) + ": " + error);
  }
  // Runs once all lines are read and reports at most one repeated MAC.
  if (const std::string duplicate = duplicate_mac_error(result.devices); !duplicate.empty())
    result.errors.push_back(duplicate);
  return result;
}

DeviceListResult read_device_file(const std::string& path, int first_ordinal) {
  // Read in binary, so any '\r' stays in the text and is treated as blank by the parser.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    DeviceListResult result;
    result.errors.push_back(path + ": cannot be read");
    return result;
  }
  std::ostringstream text;
  text << file.rdbuf();
  DeviceListResult result = parse_device_list(text.str(), first_ordinal);
  // Every message, including the duplicate-MAC one, is prefixed with the path.
  for (std::string& error : result.errors) error = path + ": " + error;
  return result;
}

std::string duplicate_mac_error(const std::vector<SimDevice>& devices) {
  std::set<Mac> macs;
  for (const SimDevice& device : devices)
    if (!macs.insert(device.mac()).second && !device.switches().shared_mac)
      return "MAC " + format_mac(device.mac()) + " is used by more than one device";
  return {};
}

}  // namespace tvk::sim
