#pragma once
// "Firmware Update" (FirmwareUpdate1 in "Program Device", FirmwareUpdate2 in
// the boot-loader pop-up menu), "Reload Firmware" (ReloadFirmware1) and the
// endless mode of CheckBox_fw: the file dialog, the progress bar, the menu
// items and the device list around the session's firmware update.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/conf_tool.h"

namespace tvk {

class FirmwareCommands {
 public:
  explicit FirmwareCommands(ConfTool::Impl& tool) : tool_(tool) {}
  FirmwareCommands(const FirmwareCommands&) = delete;
  FirmwareCommands& operator=(const FirmwareCommands&) = delete;

  // Adds the handlers of the three menu items.
  void wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands);

  std::string program_folder;  // where FirmwareOpenDialog1 opens

  void firmware_update_click();  // FirmwareUpdate1Click
  void reload_firmware_click();  // ReloadFirmware1Click

  // What the update shows: the progress bar, the menu items and the list
  // while pages go out, and the restart of the endless mode.
  void progress(int position, int max);
  void upload_started();
  void upload_ended();
  void restart();

 private:
  ConfTool::Impl& tool_;
};

}  // namespace tvk
