#pragma once
// What the command line asks of every chosen device: one operation with its
// files and values, and whether the EEPROM is saved before a harmful step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/operation_catalogue.h"
#include "protocol/frame.h"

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

// How a batch that changes devices is rolled out: how many devices at
// once, which go first alone, when to stop starting devices, how often a
// failed firmware update starts over, and where each device's progress is
// written down so that a later run goes on where this one stopped.
struct RolloutControls {
  int wave = 0;          // at most this many devices at once; 0: all
  int canary = 0;        // the first devices run alone; a failure among them ends the run
  int max_failures = 0;  // no device is started after this many failures; 0: no limit
  int retries = 0;       // a failed firmware update starts again from its prepare
  std::string journal;   // one JSON line per device state change; empty: none
};

// An inventory of network settings (read by app/fleet/inventory.h): one
// row of the file, the device it names and the cells it gives.
struct InventoryRow {
  int line = 0;  // where the row starts in the file; the header is line 1
  Mac mac{};
  ConfigChange change;
};

struct Inventory {
  std::vector<InventoryRow> rows;
};

// "config --from FILE": each device's network settings from its row, the
// rows planned against the devices found before anything is sent.
struct InventoryRequest {
  Inventory inventory;
  bool dry_run = false;  // list the changes, send nothing
  bool strict = false;   // a row whose device is not found refuses the whole run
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
  // A device that takes longer fails. A 512-page update at 5% loss each way
  // takes about five minutes of page timeouts.
  std::uint32_t job_timeout_ms = 1800000;
  bool trace = false;  // every datagram of the search and of each device in its log
  // A flashed device is made to start its firmware and searched for until
  // it runs the image (boot loader 2.7 or later).
  bool verify = true;
  std::uint32_t verify_timeout_ms = 30000;
  RolloutControls rollout;
  // config from an inventory instead of `config`; none: the same change for all.
  std::optional<InventoryRequest> inventory;
};

// The rollout controls apply to the commands that change devices.
bool changes_devices(FleetOperation operation);

// What identifies "the same command" for a journal: the operation and what
// it writes ("flash fw.bin", "config ip=10.0.0.7").
std::string command_key(const FleetRequest& request);

}  // namespace tvk
