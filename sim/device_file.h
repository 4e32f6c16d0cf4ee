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
// Numbers may be decimal or 0x-hex; values with blanks are quoted, and
// \" and \\ stand for a quote and a backslash inside quotes. The default
// MAC and IP count up with the device's position N (1, 2, ...).

#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_device.h"

namespace tvk::sim {

struct DeviceListResult {
  std::vector<SimDevice> devices;
  std::vector<std::string> errors;  // "line 3: unknown key 'colour'"
  bool ok() const { return errors.empty(); }
};

// One description; ordinal (0-based) picks the default MAC and IP.
bool parse_device_line(std::string_view line, int ordinal, SimDevice& device, std::string& error);

// A whole description text. first_ordinal continues the numbering of
// devices described elsewhere. Two devices with the same MAC are an error.
DeviceListResult parse_device_list(std::string_view text, int first_ordinal = 0);

// The file at path; errors are prefixed with the path.
DeviceListResult read_device_file(const std::string& path, int first_ordinal = 0);

// The first MAC used by two devices, as an error text, or empty.
std::string duplicate_mac_error(const std::vector<SimDevice>& devices);

}  // namespace tvk::sim
