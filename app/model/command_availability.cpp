/*
 * Each function walks the menu table and writes enabled or visible on the board member that a
 * row's item points to, choosing rows by their menu_rule flags. Rows without an item, the
 * separators, are skipped. Every function ends with board.touch(), so the window syncs once per
 * batch of changes. refresh_after_datagram finishes with refresh_after_expiry, so on a row with
 * both IdleOnly and NotDuringTransfer the later rule's value is the one that stays.
 */
#include "app/model/command_availability.h"

namespace tvk {

namespace r = menu_rule;

void apply_initial_form(ControlBoard& board, const MenuTable& menus) {
  for (const MenuEntry& e : menus) {
    if (!e.item) continue;
    // board.*e.item selects the Control member the row names, so the table alone decides which
    // controls are set.
    Control& c = board.*e.item;
    c.enabled = e.enabled_at_start;
    c.visible = true;
    c.text = e.caption;
  }
  // These widgets have no menu row, so their start state is set directly after the loop.
  board.RadioButton2.checked = true;
  board.CheckBox3.checked = true;
  board.Edit3.enabled = true;
  board.Label2.text = "Current link:";
  board.ListBox1_popup = PopupMenu::FirmwareContextMenu;
  board.caption = "Search network devices";
  board.touch();
}

void apply_service_mode_visibility(ControlBoard& board, const MenuTable& menus, bool service_mode) {
  for (const MenuEntry& e : menus) {
    // Rows without ServiceOnly keep their visibility and enabled state here.
    if (!e.item || !e.follows(r::ServiceOnly)) continue;
    (board.*e.item).visible = service_mode;
    // A service command that is no device command ("Reload Firmware") is
    // also enabled by service mode alone.
    if (e.follows(r::NeedsServiceMode) && !e.follows(r::DeviceCommand))
      (board.*e.item).enabled = service_mode;
  }
  board.CheckBox_fw.visible = service_mode;
  board.CheckBox_ping.visible = service_mode;
  board.touch();
}

void refresh_after_datagram(ControlBoard& board, const MenuTable& menus, bool transfer_running,
                            bool busy, bool service_mode) {
  for (const MenuEntry& e : menus)
    if (e.item && e.follows(r::IdleOnly))
      (board.*e.item).enabled =
          !transfer_running && !busy && (service_mode || !e.follows(r::NeedsServiceMode));
  refresh_after_expiry(board, menus, transfer_running);
}

void refresh_after_expiry(ControlBoard& board, const MenuTable& menus, bool transfer_running) {
  for (const MenuEntry& e : menus)
    if (e.item && e.follows(r::NotDuringTransfer)) (board.*e.item).enabled = !transfer_running;
  board.touch();
}

void disable_for_search(ControlBoard& board, const MenuTable& menus) {
  for (const MenuEntry& e : menus)
    if (e.item && (e.follows(r::OffDuringSearch) || e.follows(r::NeedsFoundDevices))) (board.*e.item).enabled = false;
  board.touch();
}

void apply_device_availability(ControlBoard& board, const MenuTable& menus, bool bootloader_mode,
                               bool service_mode) {
  for (const MenuEntry& e : menus) {
    if (!e.item) continue;
    Control& c = board.*e.item;
    if (e.follows(r::DeviceCommand))
      c.enabled = bootloader_mode && (service_mode || !e.follows(r::NeedsServiceMode));
    // ShownBySelection rows have only their visibility set by this step; rows without
    // DeviceCommand keep their enabled state.
    if (e.follows(r::ShownBySelection)) c.visible = service_mode;
  }
  board.touch();
}

void enable_found_device_commands(ControlBoard& board, const MenuTable& menus, bool found) {
  for (const MenuEntry& e : menus)
    if (e.item && e.follows(r::NeedsFoundDevices)) (board.*e.item).enabled = found;
  board.touch();
}

void enable_search_commands(ControlBoard& board, const MenuTable& menus, bool on) {
  for (const MenuEntry& e : menus)
    if (e.item && e.follows(r::SearchCommand)) (board.*e.item).enabled = on;
  board.touch();
}

}  // namespace tvk
