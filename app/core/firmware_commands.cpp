#include "app/core/firmware_commands.h"

#include "app/core/conf_tool_impl.h"

namespace tvk {

void FirmwareCommands::wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands) {
  using B = ControlBoard;
  commands.emplace_back(&B::FirmwareUpdate1, [this] { firmware_update_click(); });
  commands.emplace_back(&B::FirmwareUpdate2, [this] { firmware_update_click(); });
  commands.emplace_back(&B::ReloadFirmware1, [this] { reload_firmware_click(); });
}

void FirmwareCommands::firmware_update_click() {
  const TTVKDevice* device = tool_.selected();
  if (!device) return;
  tool_.session.set_target(*device);
  if (!tool_.session.begin_firmware_update()) return;
  const Mac mac = device->mac;
  // FirmwareOpenDialog1; "*.bin" as the default extension would be added
  // literally to a typed name, so the dialog gets the bare extension.
  const UserDialogs::FileRequest request{{}, "Firmware", "*.bin", "bin", program_folder, {}};
  tool_.dialogs.choose_open_file(request, [this, mac](std::optional<std::string> path) {
    if (!path) return;
    // The dialog answers later; the update is for the device it was opened for.
    const TTVKDevice* target = tool_.selected();
    if (!target || target->mac != mac) return;
    tool_.session.set_target(*target);
    // The backup is offered for an image the device takes, and the
    // update goes on after it for the same device.
    if (!tool_.session.accept_firmware_image(*path)) {
      tool_.check_idle();
      return;
    }
    tool_.backup_before(OperationKind::FirmwareUpdate, [this, mac] {
      const TTVKDevice* still = tool_.selected();
      if (!still || still->mac != mac) return;
      tool_.session.send_accepted_firmware();
      tool_.check_idle();
    });
  });
}

void FirmwareCommands::reload_firmware_click() {
  // A service command: its shortcut does nothing outside service mode.
  if (!tool_.engine.service_mode()) return;
  restart();
}

void FirmwareCommands::restart() {
  const TTVKDevice* device = tool_.selected();
  if (!device) return;
  tool_.session.set_target(*device);
  tool_.session.reload_firmware();
  tool_.check_idle();
}

void FirmwareCommands::progress(int position, int max) {
  tool_.board.ProgressBar1.position = position;
  tool_.board.ProgressBar1.max = max;
  tool_.board.touch();
}

void FirmwareCommands::upload_started() {
  ControlBoard& board = tool_.board;
  // The device-operation items that wait for idle, "Reload Firmware" with them.
  for (const MenuEntry& e : *tool_.profile.menus)
    if (e.item && e.follows(menu_rule::IdleOnly)) (board.*e.item).enabled = false;
  board.ListBox1.enabled = false;
  board.touch();
}

void FirmwareCommands::upload_ended() {
  tool_.board.ListBox1.enabled = true;
  tool_.board.touch();
}

void ConfTool::set_program_folder(const std::string& folder) { impl_->firmware.program_folder = folder; }

// ---- the session's firmware events ----

void ConfTool::Impl::firmware_progress(int position, int max) { firmware.progress(position, max); }
void ConfTool::Impl::upload_started() { firmware.upload_started(); }
void ConfTool::Impl::upload_ended() { firmware.upload_ended(); }
void ConfTool::Impl::restart_update() { firmware.restart(); }

}  // namespace tvk
