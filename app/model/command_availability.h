#pragma once
// When the device-operation commands are available, shown and checked. The
// rules read the menu table's rule flags; these are the only places that
// decide it, and the window mirrors the board.

#include "app/model/control_board.h"
#include "app/model/main_menu.h"

namespace tvk {

// The state of the controls when the window is created: the menu items as
// the table says, "Manual:" and "10Mbps" checked, the link label and the
// window caption.
void apply_initial_form(ControlBoard& board, const MenuTable& menus);

// At start-up: items that exist for the user only in service mode are
// shown or hidden ("Reload Firmware" is also enabled by it), and so are the
// two endless-mode check boxes.
void apply_service_mode_visibility(ControlBoard& board, const MenuTable& menus, bool service_mode);

// After every datagram notification, whatever it delivered.
void refresh_after_datagram(ControlBoard& board, const MenuTable& menus, bool transfer_running,
                            bool busy, bool service_mode);

// After every expiry of the operation timer.
void refresh_after_expiry(ControlBoard& board, const MenuTable& menus, bool transfer_running);

// When a search starts.
void disable_for_search(ControlBoard& board, const MenuTable& menus);

// When a device is selected and the operation timer is not running.
void apply_device_availability(ControlBoard& board, const MenuTable& menus, bool bootloader_mode,
                               bool service_mode);

// The commands for the listed devices as a whole, when a search has ended:
// on when it listed devices.
void enable_found_device_commands(ControlBoard& board, const MenuTable& menus, bool found);

// The search commands themselves.
void enable_search_commands(ControlBoard& board, const MenuTable& menus, bool on);

}  // namespace tvk
