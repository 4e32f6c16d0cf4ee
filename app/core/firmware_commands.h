#pragma once
// "Firmware Update" (FirmwareUpdate1 in "Program Device", FirmwareUpdate2 in
// the boot-loader pop-up menu), "Reload Firmware" (ReloadFirmware1) and the
// endless mode of CheckBox_fw: the file dialog, the progress bar, the menu
// items and the device list around the firmware update of operations/.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/conf_tool.h"
#include "operations/firmware_update.h"

namespace tvk {

class FirmwareCommands final : FirmwareEvents {
 public:
  // Registers the operation with the tool's engine; the tool's engine,
  // board, log and dialogs must exist already.
  explicit FirmwareCommands(ConfTool::Impl& tool);
  FirmwareCommands(const FirmwareCommands&) = delete;
  FirmwareCommands& operator=(const FirmwareCommands&) = delete;

  // Adds the handlers of the three menu items.
  void wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands);

  FirmwareUpdate update;
  std::string program_folder;  // where FirmwareOpenDialog1 opens

  void firmware_update_click();  // FirmwareUpdate1Click
  void reload_firmware_click();  // ReloadFirmware1Click

 private:
  // FirmwareEvents
  void progress(int position, int max) override;
  void upload_started() override;
  void upload_ended() override;
  std::string last_log_line() const override;
  void delete_last_log_line() override;
  void play_asterisk() override;
  void error_box_then(const std::string& text, std::function<void()> closed) override;
  bool endless() const override;
  void restart() override;
  std::uint32_t page_interval_ms() const override;

  ConfTool::Impl& tool_;
};

}  // namespace tvk
