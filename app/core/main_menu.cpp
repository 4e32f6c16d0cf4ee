/*
 * Holds the menu layout of the main window as two constant tables, built on the first call and
 * returned by reference for the rest of the program. Each row is a MenuEntry in its field order:
 * parent, object name, caption, shortcut, kind, enabled at start, service only. Children find
 * their menu through the parent's object name, and each parent row in the main table comes before
 * its children. Separator rows have an empty name, so lookups by name have to skip them.
 */
#include "app/core/main_menu.h"

namespace tvk {

namespace {
using K = MenuEntry::Kind;
}

// Takes external linkage from the extern declaration in main_menu.h; without that declaration a
// namespace-scope const would be visible only in this file. It is the caption of VendorWeb1.
const char* const kMakerHomePageCaption = "www.tvk-devices.example";

const std::vector<MenuEntry>& main_menu() {
  // A function-local static is initialised once, on the first call, even with concurrent callers.
  static const std::vector<MenuEntry> menu = {
      {"", "Search1", "&Search", "", K::Submenu, true, false},
      {"Search1", "AllDevices1", "&All Devices", "Ctrl+A", K::Item, true, false},
      {"Search1", "BootLoaderModeDevices1", "&BootLoader-Mode Devices only", "Ctrl+B", K::Item, true, false},
      {"", "LaunchBrowser1", "Launch Browser", "", K::Item, false, false},
      {"", "ProgramDevice1", "Program Device", "", K::Submenu, false, false},
      {"ProgramDevice1", "SaveConfig1", "Save &Config", "", K::Item, false, false},
      {"ProgramDevice1", "FirmwareUpdate1", "Firmware Update", "", K::Item, false, false},
      {"ProgramDevice1", "ReloadFirmware1", "Reload Firmware", "Ctrl+R", K::Item, false, true},
      {"ProgramDevice1", "EnterFirmware1", "Enter Firmware", "Ctrl+F", K::Item, true, false},
      {"ProgramDevice1", "", "", "", K::Separator, true, false},
      {"ProgramDevice1", "DeleteEEProm2", "Reset to Fab Settings", "", K::Item, false, false},
      {"ProgramDevice1", "FormarEEProm1", "Format EEProm", "", K::Item, false, true},
      {"ProgramDevice1", "ReadEEProm1", "Save EEProm", "", K::Item, false, true},
      {"ProgramDevice1", "WriteEEProm1", "Restore EEProm", "", K::Item, false, true},
      {"ProgramDevice1", "", "", "", K::Separator, true, false},
      {"ProgramDevice1", "ReadWriteIOPort1", "Read/Write IO Port", "", K::Item, false, true},
      {"ProgramDevice1", "P341", "Wiznet ON/OFF", "", K::Submenu, true, true},
      {"P341", "ON1", "OFF", "F1", K::Item, true, false},
      {"P341", "OFF1", "ON", "F2", K::Item, true, false},
      {"P341", "oggle8x1", "Toggle 8x", "F3", K::Item, true, false},
      {"ProgramDevice1", "YOQping1", "YOQ ping", "", K::Item, true, false},
      {"", "Options1", "Options", "", K::Submenu, true, false},
      {"Options1", "Debug1", "UDP Net-trace", "", K::CheckItem, true, false},
      {"Options1", "SaveLogfile1", "Save Logfile", "", K::Item, true, false},
      {"", "N1", "?", "", K::Submenu, true, false},
      {"N1", "VendorWeb1", kMakerHomePageCaption, "", K::Item, true, false},
      {"N1", "TVKConfexeFAQ1", "TVK Conf.exe FAQ", "", K::Item, true, false},
      {"N1", "", "", "", K::Separator, true, false},
      {"N1", "About1", "&About", "", K::Item, true, false},
  };
  return menu;
}

// The parents named here have no rows of their own in either table. Every item starts disabled,
// and only MACAddress1 is service-only.
const std::vector<MenuEntry>& list_popup_menus() {
  static const std::vector<MenuEntry> menus = {
      {"FirmwareContextMenu", "LaunchBrowser2", "Launch Browser", "", K::Item, false, false},
      {"BootLoaderContextMenu", "SaveConfig2", "Save &Config", "", K::Item, false, false},
      {"BootLoaderContextMenu", "FirmwareUpdate2", "Firmware Update", "", K::Item, false, false},
      {"BootLoaderContextMenu", "FormatEEProm1", "Restore Fab Defaults", "", K::Item, false, false},
      {"BootLoaderContextMenu", "MACAddress1", "MAC Address", "", K::Item, false, true},
  };
  return menus;
}

}  // namespace tvk
