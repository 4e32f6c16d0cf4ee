/*
 * Gives each fleet operation its report name and its device operation in the catalogue, and sorts
 * operations into those the rollout controls cover and those counted as harmful. command_key
 * builds the text a journal uses to tell whether a later run repeats the same command.
 */
#include "app/fleet/fleet_request.h"

namespace tvk {

const char* operation_name(FleetOperation operation) {
  switch (operation) {
    case FleetOperation::List: return "list";
    case FleetOperation::Config: return "config";
    case FleetOperation::Flash: return "flash";
    case FleetOperation::Backup: return "backup";
    case FleetOperation::Restore: return "restore";
    case FleetOperation::Reset: return "reset";
    case FleetOperation::Format: return "format";
    case FleetOperation::Brand: return "brand";
    case FleetOperation::Ping: return "ping";
    case FleetOperation::IoRead: return "io-read";
    case FleetOperation::IoWrite: return "io-write";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::optional<OperationKind> operation_kind(FleetOperation operation) {
  switch (operation) {
    case FleetOperation::Config: return OperationKind::NetworkConfig;
    case FleetOperation::Flash: return OperationKind::FirmwareUpdate;
    case FleetOperation::Backup: return OperationKind::SaveEeprom;
    case FleetOperation::Restore: return OperationKind::RestoreEeprom;
    case FleetOperation::Reset: return OperationKind::FactoryReset;
    case FleetOperation::Format: return OperationKind::FormatEeprom;
    case FleetOperation::Brand: return OperationKind::MacBranding;
    case FleetOperation::Ping: return OperationKind::Ping;
    // Reading and writing an IO port both run the same catalogue operation.
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite: return OperationKind::IoPort;
    // "list" only searches and runs nothing on a device.
    case FleetOperation::List: break;
  }
  return std::nullopt;
}

// Backup, ping, io-read, io-write and list return false, so waves, canaries, failure limits and
// the journal do not apply to them.
bool changes_devices(FleetOperation operation) {
  switch (operation) {
    case FleetOperation::Flash:
    case FleetOperation::Restore:
    case FleetOperation::Reset:
    case FleetOperation::Format:
    case FleetOperation::Config:
    case FleetOperation::Brand: return true;
    default: return false;
  }
}

std::string command_key(const FleetRequest& request) {
  std::string key = operation_name(request.operation);
  if (!request.file.empty()) key += " " + request.file;
  for (const std::string& cookie : request.cookies) key += " " + cookie;
  const ConfigChange& c = request.config;
  // Network values go into the key only for config, so values set for another operation do not
  // make it a different command.
  if (request.operation == FleetOperation::Config) {
    if (c.ip) key += " ip=" + *c.ip;
    if (c.netmask) key += " netmask=" + *c.netmask;
    if (c.gateway) key += " gateway=" + *c.gateway;
    if (c.http_port) key += " http_port=" + *c.http_port;
    if (c.dhcp) key += std::string(" dhcp=") + (*c.dhcp ? "on" : "off");
  }
  if (request.operation == FleetOperation::IoRead || request.operation == FleetOperation::IoWrite)
    key += " P" + std::to_string(request.io_port) + "=" + std::to_string(request.io_value);
  return key;
}

bool is_harmful(FleetOperation operation) {
  const std::optional<OperationKind> kind = operation_kind(operation);
  // List has no kind and so is never harmful.
  return kind && is_harmful(*kind);
}

}  // namespace tvk
