#pragma once
// When the device-operation commands are available, shown and checked.
// These are the only places that decide it; the window mirrors the board.

#include "app/model/control_board.h"

namespace tvk {

// Items that only exist for the user in service mode, shown or hidden once
// at start-up ("Reload Firmware" is also enabled by it).
void apply_service_mode_visibility(ControlBoard& board, bool service_mode);

// After every datagram notification, whatever it delivered.
void refresh_after_datagram(ControlBoard& board, bool transfer_running, bool busy, bool service_mode);

// After every expiry of the operation timer.
void refresh_after_expiry(ControlBoard& board, bool transfer_running);

// When a search starts.
void disable_for_search(ControlBoard& board);

// When a device is selected and the operation timer is not running.
void apply_device_availability(ControlBoard& board, bool bootloader_mode, bool service_mode);

// The search commands themselves.
void enable_search_commands(ControlBoard& board, bool on);

}  // namespace tvk
