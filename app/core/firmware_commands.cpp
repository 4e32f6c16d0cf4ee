#include "app/core/firmware_commands.h"

#include "app/core/conf_tool_impl.h"

namespace tvk {

FirmwareCommands::FirmwareCommands(ConfTool::Impl& tool)
    : update(tool.engine, tool, *this, platform::read_file_head, tool.profile.firmware_rules),
      tool_(tool) {
  tool.engine.register_operation(update);
}

void FirmwareCommands::wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands) {
  using B = ControlBoard;
  auto update_command = [this] {
    tool_.backup_before("firmware update", [this] { firmware_update_click(); });
  };
  commands.emplace_back(&B::FirmwareUpdate1, update_command);
  commands.emplace_back(&B::FirmwareUpdate2, update_command);
  commands.emplace_back(&B::ReloadFirmware1, [this] { reload_firmware_click(); });
}

void FirmwareCommands::firmware_update_click() {
  const TTVKDevice* device = tool_.selected();
  if (!device || !update.command_started(*device)) return;
  const Mac mac = device->mac;
  // FirmwareOpenDialog1; "*.bin" as the default extension would be added
  // literally to a typed name, so the dialog gets the bare extension.
  const UserDialogs::FileRequest request{{}, "Firmware", "*.bin", "bin", program_folder, {}};
  tool_.dialogs.choose_open_file(request, [this, mac](std::optional<std::string> path) {
    if (!path) return;
    // The dialog answers later; the update is for the device it was opened for.
    const TTVKDevice* target = tool_.selected();
    if (!target || target->mac != mac) return;
    update.file_chosen(*target, *path);
    tool_.check_idle();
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
  update.reload(*device);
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

std::string FirmwareCommands::last_log_line() const { return tool_.log.last_line(); }

void FirmwareCommands::delete_last_log_line() { tool_.log.delete_last_line(); }

void FirmwareCommands::play_asterisk() { tool_.dialogs.play_sound(UserDialogs::Sound::Asterisk); }

void FirmwareCommands::error_box_then(const std::string& text, std::function<void()> closed) {
  tool_.dialogs.message_box_then(BoxIcon::Error, "ERROR", text, std::move(closed));
}

bool FirmwareCommands::endless() const { return tool_.board.CheckBox_fw.checked; }

std::uint32_t FirmwareCommands::page_interval_ms() const { return tool_.flash_page_interval; }

void ConfTool::set_program_folder(const std::string& folder) { impl().firmware.program_folder = folder; }

}  // namespace tvk
