#pragma once
// Text descriptions of simulated devices, one device per line:
//
//   # comment
//   version=4 product=49 mode=boot bl=2.7 fw=1.5 mac=02:00:00:00:00:31
//   ip=127.0.1.31 netmask=255.0.0.0 gateway=127.0.0.1 flags=1 port=8080
//   link=255 status=7 name="Desk PDU" variants=8 coldfire_name="Rack 3"
//
// (all on one line). Keys:
//   version   protocol version 2, 3 or 4                       default 4
//   product   product id; above 255 only with version 4        default 49
//   mode      boot | bootloader | firmware | fw                default firmware
//   bl, fw    version as major.minor; fw=none is 255.255       default 2.7, 1.5
//   variants  variant count 0..255                             default 0
//   mac       six hex pairs                                    default 02:00:00:00:HH:LL
//   ip        dotted address                                   default 127.0.1.N
//   netmask, gateway                                           default 255.0.0.0, 127.0.0.1
//   flags     option bits 0..255                               default 0
//   port      HTTP port 0..65535                               default 80
//   link      link mode 0..255, auto (255) or none (0)         default 0
//   status    link status 0..255                               default 0
//   name      device name, at most 15 characters               default empty
//   coldfire_name (or eeprom_name)  name in EEPROM bytes 40..71, at most 32
//   eeprom    erased | zero | pattern (see eeprom_pattern_byte)  default erased
// How the device behaves (see DeviceSwitches); CMD is a command number
// 1..15 or one of the names in command_names():
//   answer_status  CMD:S,...  answer CMD with status S and do nothing else
//   answer_delay   CMD:MS,... answer CMD MS milliseconds late
//   reset_delay, format_delay  MS: answer_delay for commands 5 and 12
//   no_answer      CMD,...    carry CMD out without answering
//   refuse_page    N or N:S   refuse page N (status S, default 1)
//   short_page_ack yes | no   13-byte page acknowledgements
//   branded        yes | no   set MAC is refused (already branded)
//   branded_status S          the status of that refusal, 1..255, default 1
//   fw_checksum_bad yes | no  enter firmware stays in the boot loader and
//                             says so, whatever the flash holds
//   fw_hangs       yes | no   enter firmware starts a firmware that never
//                             comes up: no answer to anything after it
// Enter firmware checks the flash written since the device started (its
// XOR against the prepare's) and then reports the flashed image's product
// and version; a boot loader before 2.7 (bl=2.6) ignores it.
//   shared_mac     yes | no   the MAC is used by a device described before
//                             too, on purpose (a cloned device)
//   io             V0,V1,V2,V3  port values P0..P3, default 0xFF each
//   io_inputs      M0,M1,M2,M3  input pins per port: they keep reading
//                             the io value whatever is written
// Numbers may be decimal or 0x-hex; values with blanks are quoted, and
// \" and \\ stand for a quote and a backslash inside quotes. The default
// MAC and IP count up with the device's position N (1, 2, ...).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/sim_device.h"

namespace tvk::sim {

struct DeviceListResult {
  std::vector<SimDevice> devices;
  std::vector<std::string> errors;  // "line 3: unknown key 'colour'"
  bool ok() const { return errors.empty(); }
};

// Every key a description may use.
std::vector<std::string> device_keys();

// The names a description may use for command numbers.
const std::vector<std::pair<std::string, std::uint8_t>>& command_names();

// The byte at an address of an EEPROM filled with eeprom=pattern; it
// changes from one 256-byte stretch to the next, so a block read or
// written at a shifted address shows.
std::uint8_t eeprom_pattern_byte(std::size_t address);

// One description; ordinal (0-based) picks the default MAC and IP.
bool parse_device_line(std::string_view line, int ordinal, SimDevice& device, std::string& error);

// A whole description text. first_ordinal continues the numbering of
// devices described elsewhere. Two devices with the same MAC are an error,
// unless the later one says shared_mac=yes.
DeviceListResult parse_device_list(std::string_view text, int first_ordinal = 0);

// The file at path; errors are prefixed with the path.
DeviceListResult read_device_file(const std::string& path, int first_ordinal = 0);

// The first MAC used by two devices, as an error text, or empty; a device
// with shared_mac=yes may reuse the MAC of one before it.
std::string duplicate_mac_error(const std::vector<SimDevice>& devices);

}  // namespace tvk::sim
