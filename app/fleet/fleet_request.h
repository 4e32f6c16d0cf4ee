#pragma once
// What the command line asks of every chosen device: one operation with its
// files and values, and whether the EEPROM is saved before a harmful step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/operation_catalogue.h"

namespace tvk {

enum class FleetOperation { List, Config, Flash, Backup, Restore, Reset, Format, Brand, Ping, IoRead, IoWrite };

// "flash", "io-read", ... as the report names the operation.
const char* operation_name(FleetOperation operation);
// The device operation each command runs; none for "list".
std::optional<OperationKind> operation_kind(FleetOperation operation);
// What the catalogue calls harmful (firmware update, reset to factory
// settings, EEPROM format) gets the EEPROM saved first by default.
bool is_harmful(FleetOperation operation);

// The new network settings of "config"; fields not given keep the device's.
struct ConfigChange {
  std::optional<std::string> ip, netmask, gateway, http_port;
  std::optional<bool> dhcp;
};

struct FleetRequest {
  FleetOperation operation = FleetOperation::List;
  std::string file;                  // firmware image, EEPROM image
  std::vector<std::string> cookies;  // MAC cookies, one per chosen device in list order
  ConfigChange config;
  std::uint8_t io_port = 0;  // 0 to 3: P0 to P3
  std::uint8_t io_value = 0;
  std::string backup_dir = ".";  // where backups go
  bool backup_first = true;      // save the EEPROM before a harmful step
  std::uint32_t job_timeout_ms = 300000;  // a device that takes longer fails
  bool trace = false;  // every datagram of the search and of each device in its log
};

}  // namespace tvk
