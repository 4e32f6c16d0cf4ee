#pragma once
// The menus of the main window as data: object names, captions, shortcuts
// and the state each item has when the window is created. The window builds
// its menus from this table; the logic reads the initial states from it.

#include <string>
#include <vector>

namespace tvk {

struct MenuEntry {
  enum class Kind { Item, CheckItem, Submenu, Separator };
  std::string parent;       // object name of the menu it belongs to; "" for the menu bar
  std::string name;         // object name ("AllDevices1"); empty for separators
  std::string caption;      // with '&' marking the accelerator
  std::string shortcut;     // "Ctrl+A", "F1", or ""
  Kind kind = Kind::Item;
  bool enabled_at_start = true;
  bool service_only = false;  // exists for the user only in service mode
};

// The main menu bar, top-level menus first, in display order.
const std::vector<MenuEntry>& main_menu();
// The two pop-up menus of the device list: "FirmwareContextMenu" and
// "BootLoaderContextMenu" are the parents.
const std::vector<MenuEntry>& list_popup_menus();

// The maker's web address shown as the caption of the first "?" item.
extern const char* const kMakerHomePageCaption;

}  // namespace tvk
