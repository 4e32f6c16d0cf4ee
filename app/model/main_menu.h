#pragma once
// The menus of a main window as data: the item's control, caption,
// shortcut, state at creation, and the availability rules it follows. The
// window builds its menus from this table, and the start-up, selection and
// refresh rules read it; nothing else lists the items again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/control_board.h"
#include "operations/operation_catalogue.h"

namespace tvk {

// Which availability rules an item follows (see command_availability.h).
namespace menu_rule {
enum : std::uint32_t {
  // Exists for the user only in service mode: hidden at start-up otherwise.
  ServiceOnly = 1u << 0,
  // A device command: a selection enables it for a device in boot-loader
  // mode (while no operation waits for its reply).
  DeviceCommand = 1u << 1,
  // Disabled while an operation waits for its reply or a firmware transfer
  // runs, after every datagram.
  IdleOnly = 1u << 2,
  // Disabled while a firmware transfer runs, after every datagram and every
  // expiry (decides last).
  NotDuringTransfer = 1u << 3,
  // Disabled when a search starts.
  OffDuringSearch = 1u << 4,
  // A selection shows it exactly in service mode.
  ShownBySelection = 1u << 5,
  // Enabled only in service mode, wherever it is enabled.
  NeedsServiceMode = 1u << 6,
  // Starts a search: off while a search runs, back when it has ended.
  SearchCommand = 1u << 7,
  // Needs listed devices: off while a search runs, on when a search has
  // ended with devices listed.
  NeedsFoundDevices = 1u << 8,
};
}  // namespace menu_rule

// Where an item lives.
enum class MenuHome { MenuBar, Submenu, FirmwareContextMenu, BootLoaderContextMenu };

struct MenuEntry {
  enum class Kind { Item, CheckItem, Submenu, Separator };
  MenuHome home = MenuHome::MenuBar;
  ControlId parent = nullptr;  // the submenu, for MenuHome::Submenu
  ControlId item = nullptr;    // nullptr for separators
  const char* caption = "";    // with '&' marking the accelerator
  const char* shortcut = "";   // "Ctrl+A", "F1", or ""
  Kind kind = Kind::Item;
  bool enabled_at_start = true;
  std::uint32_t rules = 0;
  // The device operation the item starts, where it starts one: whether it
  // is harmful, and so gets the backup offer, is the catalogue's word.
  std::optional<OperationKind> operation{};

  bool follows(std::uint32_t rule) const { return (rules & rule) != 0; }
};

using MenuTable = std::vector<MenuEntry>;

// The current program's menus: the main menu bar, top-level menus first in
// display order, then the two pop-up menus of the device list.
const MenuTable& tvk_conf_menus();

// The older program's menus: "&Search" as a command, "Launch Browser", a
// reduced "Program Device" and "&About"; no pop-up menus.
const MenuTable& yoq_conf_menus();

// The maker's web address shown as the caption of the first "?" item.
extern const char* const kMakerHomePageCaption;

// The row of an item, or nullptr when the table has none.
const MenuEntry* find_menu_entry(const MenuTable& table, ControlId item);

}  // namespace tvk
