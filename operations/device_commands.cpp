/*
 * Holds the fixed table of device command identifiers with their captions, and builds the message
 * shown for a command that is not available.
 */
#include "operations/device_commands.h"

namespace tvk {

const std::vector<DeviceCommand>& device_commands() {
  // Built once on first call and returned by reference, so callers may keep references to its
  // entries.
  static const std::vector<DeviceCommand> commands = {
      {"SaveConfig1", "Save Config"},
      {"FirmwareUpdate1", "Firmware Update"},
      {"ReloadFirmware1", "Reload Firmware"},
      {"EnterFirmware1", "Enter Firmware"},
      {"DeleteEEProm2", "Reset to Fab Settings"},
      {"FormarEEProm1", "Format EEProm"},
      {"ReadEEProm1", "Save EEProm"},
      {"WriteEEProm1", "Restore EEProm"},
      {"ReadWriteIOPort1", "Read/Write IO Port"},
      {"ON1", "OFF"},
      {"OFF1", "ON"},
      {"oggle8x1", "Toggle 8x"},
      {"YOQping1", "YOQ ping"},
      {"SaveConfig2", "Save Config"},
      {"FirmwareUpdate2", "Firmware Update"},
      {"FormatEEProm1", "Restore Fab Defaults"},
      {"MACAddress1", "MAC Address"},
  };
  return commands;
}

// Wraps the caption in single quotes, e.g. "Save Config" gives "'Save Config' is not available in
// this version of the tool yet."
std::string not_available_text(const std::string& caption) {
  return "'" + caption + "' is not available in this version of the tool yet.";
}

}  // namespace tvk
