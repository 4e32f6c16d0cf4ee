// The maintenance commands of the selected device: "Reset to Fab Settings"
// (DeleteEEProm2, and FormatEEProm1 "Restore Fab Defaults" in the boot-loader
// context menu), "Format EEProm" (FormarEEProm1), "MAC Address"
// (MACAddress1) and "Enter Firmware" (EnterFirmware1).

#include <string>

#include "app/core/conf_tool_impl.h"
#include "platform/today.h"
#include "platform/user_files.h"

namespace tvk {

namespace {

constexpr std::size_t kCookieBytes = 6;

CalendarDate local_today() {
  const platform::Date date = platform::today();
  return {date.day, date.month, date.year};
}

// The MAC cookie is picked in the firmware file dialog, which the branding
// shares with the firmware update.
UserDialogs::FileRequest cookie_request() { return {{}, "Firmware", "*.bin", "bin", {}, {}}; }

// Reset and format ask first; the answer may come after datagrams and
// timeouts, so the device is looked up again then. Only a confirmed command
// offers the backup, and the command runs after it.
void ask_and_erase(ConfTool::Impl& m, OperationKind kind, const std::string& caption,
                   const std::string& question) {
  const TTVKDevice* device = m.device_for_command();
  if (!device) return;
  const Mac mac = device->mac;
  m.dialogs.ask_yes_no(caption, question, [&m, mac, kind](bool yes) {
    if (!yes || !m.device_still_selected(mac)) return;
    m.backup_before(kind, [&m, mac, kind] {
      const TTVKDevice* target = m.device_still_selected(mac);
      if (!target) return;
      m.session.set_target(*target);
      if (kind == OperationKind::FormatEeprom)
        m.session.start_format_eeprom();
      else
        m.session.start_factory_reset();
      m.check_idle();
    });
  });
}

void brand_mac(ConfTool::Impl& m) {
  const CalendarDate today = m.today();
  const TTVKDevice* device = m.device_for_command();
  if (!device) return;
  const Mac mac = device->mac;
  m.dialogs.choose_open_file(cookie_request(), [&m, mac, today](std::optional<std::string> path) {
    if (!path) return;
    const platform::UserFile cookie = platform::read_file_head(*path, kCookieBytes);
    if (cookie.state == platform::FileState::missing) {
      m.dialogs.error_box("File '" + *path + "' not found!");
      return;
    }
    if (!cookie.error.empty()) {
      m.dialogs.error_box(cookie.error);
      return;
    }
    const std::optional<Mac> new_mac = mac_from_cookie(cookie.bytes);
    if (!new_mac) {
      m.dialogs.error_box("File '" + *path + "' holds " + std::to_string(cookie.bytes.size()) +
                          " bytes, a MAC address 6. Nothing was sent.");
      return;
    }
    const TTVKDevice* target = m.device_still_selected(mac);
    if (!target) return;
    m.session.set_target(*target);
    m.session.start_mac_branding(*new_mac, today);
    m.check_idle();
  });
}

}  // namespace

const TTVKDevice* ConfTool::Impl::device_for_command() {
  const TTVKDevice* device = selected();
  // Replies are matched against the engine's MAC: a record that is not the
  // one the engine selected would never get its answer.
  if (!device || device->mac != engine.selected_mac()) {
    dialogs.error_box("No device selected, please search again!");
    return nullptr;
  }
  return device;
}

const TTVKDevice* ConfTool::Impl::device_still_selected(const Mac& mac) {
  const TTVKDevice* device = device_for_command();
  if (device && device->mac != mac) {
    dialogs.error_box("Another device has been selected in the meantime. Nothing was sent.");
    return nullptr;
  }
  return device;
}

void ConfTool::Impl::wire_maintenance_commands() {
  if (!today) today = local_today;
  auto reset = [this] {
    ask_and_erase(*this, OperationKind::FactoryReset, profile.reset_question_caption, profile.reset_question_text);
  };
  commands.emplace_back(&ControlBoard::DeleteEEProm2, reset);
  commands.emplace_back(&ControlBoard::FormatEEProm1, reset);
  commands.emplace_back(&ControlBoard::FormarEEProm1, [this] {
    ask_and_erase(*this, OperationKind::FormatEeprom, "Format EEProm",
                  "Would you really like to Format all EEprom content?");
  });
  commands.emplace_back(&ControlBoard::MACAddress1, [this] { brand_mac(*this); });
  commands.emplace_back(&ControlBoard::EnterFirmware1, [this] {
    const TTVKDevice* device = device_for_command();
    if (!device) return;
    session.set_target(*device);
    session.start_enter_firmware();
    check_idle();
  });
}

}  // namespace tvk
