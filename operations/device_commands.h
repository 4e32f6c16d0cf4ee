#pragma once
// The commands that service the selected device, by the object name of the
// menu item that gives them. Each operation module takes its entries over as
// it is built; until then a command says plainly that it is not there yet.

#include <string>
#include <vector>

namespace tvk {

struct DeviceCommand {
  std::string object_name;  // "SaveConfig1"
  std::string caption;      // "Save Config", as the user knows the command
};

// In menu order: "Program Device", its "Wiznet ON/OFF" submenu, then the
// boot-loader pop-up menu of the device list.
const std::vector<DeviceCommand>& device_commands();

// What such a command tells the user while it is not available.
std::string not_available_text(const std::string& caption);

}  // namespace tvk
