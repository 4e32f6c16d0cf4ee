/*
 * Defines the two programs' menu tables, each a static row list built on first use, plus a lookup
 * by item. A row gives where the item sits (menu bar, a submenu under its parent, or a device-list
 * pop-up), its parent and item as ControlBoard member pointers, and its caption, shortcut and
 * kind. It also gives whether the item starts enabled, its menu_rule flags and, for rows that
 * start a device operation, the OperationKind. The functions in command_availability.cpp read the
 * flags, so a row's flags decide when those functions enable or show it.
 */
#include "app/model/main_menu.h"

namespace tvk {

namespace {

using K = MenuEntry::Kind;
using H = MenuHome;
using B = ControlBoard;
using Op = OperationKind;
namespace r = menu_rule;

// The device commands of the "Program Device" menu.
constexpr std::uint32_t kMainDeviceCommand =
    r::DeviceCommand | r::IdleOnly | r::NotDuringTransfer | r::OffDuringSearch;
// The pop-up copies lack NotDuringTransfer and OffDuringSearch, so only device selection and the
// datagram refresh change their enabled state.
constexpr std::uint32_t kPopupDeviceCommand = r::DeviceCommand | r::IdleOnly;
// Shown or hidden by service mode at start-up and again on device selection. They lack
// NeedsServiceMode, so on selection bootloader mode alone enables them.
constexpr std::uint32_t kServiceEepromCommand =
    r::DeviceCommand | r::IdleOnly | r::ServiceOnly | r::ShownBySelection;

}  // namespace

const char* const kMakerHomePageCaption = "www.tvk-devices.example";

const MenuTable& tvk_conf_menus() {
  // Rows with flags 0 are set only by apply_initial_form. Reload Firmware has no DeviceCommand, so
  // service mode both shows and enables it at start-up, and afterwards only the datagram refresh
  // changes it. MAC Address is enabled on selection only in both bootloader and service mode, and
  // shown only in service mode. Service Several Devices goes off at a search start and comes on
  // when the search listed devices.
  static const MenuTable menu = {
      {H::MenuBar, nullptr, &B::Search1, "&Search", "", K::Submenu, true, r::NotDuringTransfer},
      {H::Submenu, &B::Search1, &B::AllDevices1, "&All Devices", "Ctrl+A", K::Item, true, r::SearchCommand},
      {H::Submenu, &B::Search1, &B::BootLoaderModeDevices1, "&BootLoader-Mode Devices only", "Ctrl+B", K::Item,
       true, r::SearchCommand},
      {H::MenuBar, nullptr, &B::LaunchBrowser1, "Launch Browser", "", K::Item, false, 0},
      {H::MenuBar, nullptr, &B::ProgramDevice1, "Program Device", "", K::Submenu, false, 0},
      {H::Submenu, &B::ProgramDevice1, &B::SaveConfig1, "Save &Config", "", K::Item, false, kMainDeviceCommand, Op::NetworkConfig},
      {H::Submenu, &B::ProgramDevice1, &B::FirmwareUpdate1, "Firmware Update", "", K::Item, false, kMainDeviceCommand, Op::FirmwareUpdate},
      {H::Submenu, &B::ProgramDevice1, &B::ReloadFirmware1, "Reload Firmware", "Ctrl+R", K::Item, false,
       // The last image again, as the endless mode repeats it: no backup offer.
       r::ServiceOnly | r::IdleOnly | r::NeedsServiceMode},
      {H::Submenu, &B::ProgramDevice1, &B::EnterFirmware1, "Enter Firmware", "Ctrl+F", K::Item, true, 0, Op::EnterFirmware},
      {H::Submenu, &B::ProgramDevice1, nullptr, "", "", K::Separator, true, 0},
      {H::Submenu, &B::ProgramDevice1, &B::DeleteEEProm2, "Reset to Fab Settings", "", K::Item, false, kMainDeviceCommand, Op::FactoryReset},
      {H::Submenu, &B::ProgramDevice1, &B::FormarEEProm1, "Format EEProm", "", K::Item, false, kServiceEepromCommand, Op::FormatEeprom},
      {H::Submenu, &B::ProgramDevice1, &B::ReadEEProm1, "Save EEProm", "", K::Item, false, kServiceEepromCommand, Op::SaveEeprom},
      {H::Submenu, &B::ProgramDevice1, &B::WriteEEProm1, "Restore EEProm", "", K::Item, false, kServiceEepromCommand, Op::RestoreEeprom},
      {H::Submenu, &B::ProgramDevice1, nullptr, "", "", K::Separator, true, 0},
      {H::Submenu, &B::ProgramDevice1, &B::ReadWriteIOPort1, "Read/Write IO Port", "", K::Item, false,
       kMainDeviceCommand | r::ServiceOnly, Op::IoPort},
      {H::Submenu, &B::ProgramDevice1, &B::P341, "Wiznet ON/OFF", "", K::Submenu, true, r::ServiceOnly},
      {H::Submenu, &B::P341, &B::ON1, "OFF", "F1", K::Item, true, 0, Op::IoPort},
      {H::Submenu, &B::P341, &B::OFF1, "ON", "F2", K::Item, true, 0, Op::IoPort},
      {H::Submenu, &B::P341, &B::oggle8x1, "Toggle 8x", "F3", K::Item, true, 0, Op::IoPort},
      {H::Submenu, &B::ProgramDevice1, &B::YOQping1, "YOQ ping", "", K::Item, true, 0, Op::Ping},
      // Many devices at once, as tvk_search services them (app/gui/service_several_dialog.h).
      {H::Submenu, &B::ProgramDevice1, nullptr, "", "", K::Separator, true, 0},
      {H::Submenu, &B::ProgramDevice1, &B::ServiceSeveralDevices1, "Service Several &Devices...", "Ctrl+D", K::Item,
       false, r::NeedsFoundDevices},
      {H::MenuBar, nullptr, &B::Options1, "Options", "", K::Submenu, true, 0},
      {H::Submenu, &B::Options1, &B::Debug1, "UDP Net-trace", "", K::CheckItem, true, 0},
      // After a completed update the device is made to start its firmware and
      // searched for until it runs the image (conf_tool.cpp).
      {H::Submenu, &B::Options1, &B::VerifyAfterUpdate1, "Verify after Firmware Update", "", K::CheckItem, true, 0},
      {H::Submenu, &B::Options1, &B::SaveLogfile1, "Save Logfile", "", K::Item, true, 0},
      // The datagrams of the run as a capture file for support (conf_tool.cpp).
      {H::Submenu, &B::Options1, &B::SaveTracePcap1, "Save Trace as &pcap...", "", K::Item, true, 0},
      // Log, trace, device list, settings and version in one archive (support_bundle_command.cpp).
      {H::Submenu, &B::Options1, &B::SaveSupportBundle1, "Save Support &Bundle...", "", K::Item, true, 0},
      {H::MenuBar, nullptr, &B::N1, "?", "", K::Submenu, true, 0},
      {H::Submenu, &B::N1, &B::VendorWeb1, kMakerHomePageCaption, "", K::Item, true, 0},
      {H::Submenu, &B::N1, &B::TVKConfexeFAQ1, "TVK Conf.exe FAQ", "", K::Item, true, 0},
      {H::Submenu, &B::N1, nullptr, "", "", K::Separator, true, 0},
      {H::Submenu, &B::N1, &B::About1, "&About", "", K::Item, true, 0},

      {H::FirmwareContextMenu, nullptr, &B::LaunchBrowser2, "Launch Browser", "", K::Item, false, 0},
      {H::BootLoaderContextMenu, nullptr, &B::SaveConfig2, "Save &Config", "", K::Item, false, kPopupDeviceCommand, Op::NetworkConfig},
      {H::BootLoaderContextMenu, nullptr, &B::FirmwareUpdate2, "Firmware Update", "", K::Item, false, kPopupDeviceCommand, Op::FirmwareUpdate},
      {H::BootLoaderContextMenu, nullptr, &B::FormatEEProm1, "Restore Fab Defaults", "", K::Item, false, kPopupDeviceCommand, Op::FactoryReset},
      {H::BootLoaderContextMenu, nullptr, &B::MACAddress1, "MAC Address", "", K::Item, false,
       r::DeviceCommand | r::NeedsServiceMode | r::ServiceOnly | r::ShownBySelection, Op::MacBranding},
  };
  return menu;
}

const MenuTable& yoq_conf_menus() {
  // Search is a single item carrying both SearchCommand and NotDuringTransfer, so
  // enable_search_commands and the expiry refresh both write its enabled state. This table has no
  // Reload Firmware, EEPROM save or restore, or pop-up rows, so the rule functions never touch
  // those controls.
  static const MenuTable menu = {
      {H::MenuBar, nullptr, &B::Search1, "&Search", "", K::Item, true, r::SearchCommand | r::NotDuringTransfer},
      {H::MenuBar, nullptr, &B::LaunchBrowser1, "Launch Browser", "", K::Item, false, 0},
      {H::MenuBar, nullptr, &B::ProgramDevice1, "Program Device", "", K::Submenu, false, 0},
      {H::Submenu, &B::ProgramDevice1, &B::SaveConfig1, "Save &Config", "", K::Item, false, kMainDeviceCommand, Op::NetworkConfig},
      {H::Submenu, &B::ProgramDevice1, &B::FirmwareUpdate1, "Firmware Update", "", K::Item, false, kMainDeviceCommand, Op::FirmwareUpdate},
      {H::Submenu, &B::ProgramDevice1, nullptr, "", "", K::Separator, true, 0},
      // Restores the default settings: the current program's "Reset to Fab Settings".
      {H::Submenu, &B::ProgramDevice1, &B::DeleteEEProm2, "Format EEProm ", "", K::Item, false, kMainDeviceCommand, Op::FactoryReset},
      {H::Submenu, &B::ProgramDevice1, &B::ReadWriteIOPort1, "Read/Write IO Port", "", K::Item, false,
       kMainDeviceCommand | r::ServiceOnly, Op::IoPort},
      {H::Submenu, &B::ProgramDevice1, &B::P341, "P3.4", "", K::Submenu, true, r::ServiceOnly},
      {H::Submenu, &B::P341, &B::ON1, "OFF", "F1", K::Item, true, 0, Op::IoPort},
      {H::Submenu, &B::P341, &B::OFF1, "ON", "F2", K::Item, true, 0, Op::IoPort},
      {H::Submenu, &B::P341, &B::oggle8x1, "Toggle 8x", "F3", K::Item, true, 0, Op::IoPort},
      {H::MenuBar, nullptr, &B::About1, "&About", "", K::Item, true, 0},
  };
  return menu;
}

// Returns the first row whose item matches, or nullptr; a null item matches the first separator
// row.
const MenuEntry* find_menu_entry(const MenuTable& table, ControlId item) {
  for (const MenuEntry& e : table)
    if (e.item == item) return &e;
  return nullptr;
}

}  // namespace tvk
