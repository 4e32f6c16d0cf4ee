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

bool is_harmful(FleetOperation operation) {
  return operation == FleetOperation::Flash || operation == FleetOperation::Reset ||
         operation == FleetOperation::Format;
}

}  // namespace tvk
