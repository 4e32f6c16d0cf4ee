#pragma once
// The printed result of a search: one block per listed device.

#include <string>

#include "app/model/control_board.h"
#include "discovery/tvk_udp.h"

namespace tvk {

std::string device_report(const ControlBoard& board, const DeviceTable& table);

}  // namespace tvk
