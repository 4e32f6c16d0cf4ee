#pragma once
// Network settings for many devices from an inventory: a CSV file with a
// header line naming its columns (mac, ip, netmask, gateway, http_port,
// dhcp; in any order, mac required, the others as needed), one row per
// device. An empty cell keeps the device's value. The file is read first
// (parse_inventory), then matched against the devices a search found
// (plan_inventory): per device the change to send and its dry-run lines,
// and the refusals that stop everything before anything is sent.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/fleet/fleet_request.h"
#include "discovery/tvk_udp.h"

namespace tvk {

// The file read, or why not: every problem found, each naming its line
// ("line 3: ip: IpAdress not valid!"). The rows are only for use when ok().
struct InventoryParse {
  Inventory inventory;
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};

// Reads CSV as spreadsheets write it: cells in double quotes may hold
// commas, line breaks and doubled quotes; lines end with LF or CR LF; a
// leading UTF-8 byte order mark and blank lines are skipped; spaces around
// cells are dropped. Refused: a missing or unknown column (named), a column
// twice, a row with another number of cells than the header, a value the
// "config" command would refuse, a MAC or an IP address twice in the file.
InventoryParse parse_inventory(std::string_view text);

// One field that changes: "ip", "10.0.0.7", "10.0.0.17".
struct FieldChange {
  std::string field;
  std::string from;
  std::string to;
};

// What one found device gets.
struct DevicePlan {
  TTVKDevice device;
  int line = 0;
  ConfigChange change;                // only the fields that differ from the device's
  std::vector<FieldChange> changes;  // the same, as the dry run shows them
};

struct InventoryPlan {
  // The devices that change, in file order; rows that change nothing are
  // reported in `unchanged`.
  std::vector<DevicePlan> devices;
  std::vector<std::string> unchanged;
  // Rows whose device the search did not find ("line 4: 02:00:00:00:01:99:
  // not found"). The others go on, unless the plan was strict.
  std::vector<std::string> not_found;
  // Why nothing may be sent; empty when the plan may run.
  std::vector<std::string> refusals;

  bool may_send() const { return refusals.empty(); }
  // One line per changed field: "02:00:00:00:01:11: ip 10.0.0.7 -> 10.0.0.17".
  std::vector<std::string> dry_run_lines() const;
};

// Matches the rows against the devices found. Refused: a new address that
// another found device keeps (one not in the file, or one whose row keeps
// its address), an HTTP port for a device that has none; with `strict`
// also every row whose device was not found.
InventoryPlan plan_inventory(const Inventory& inventory, std::span<const TTVKDevice> found, bool strict);

}  // namespace tvk
