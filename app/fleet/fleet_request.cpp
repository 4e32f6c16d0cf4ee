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
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite: return OperationKind::IoPort;
    case FleetOperation::List: break;
  }
  return std::nullopt;
}

bool is_harmful(FleetOperation operation) {
  const std::optional<OperationKind> kind = operation_kind(operation);
  return kind && is_harmful(*kind);
}

}  // namespace tvk
