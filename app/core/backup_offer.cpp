// The offer to save a device's EEPROM before a command that may destroy
// it: "Firmware Update", "Reset to Fab Settings" ("Restore Fab Defaults")
// and "Format EEProm". The command asks its own questions first; once the
// user has confirmed it (the reset and the format their Yes, the update its
// chosen and accepted image), one question with three answers; Yes saves
// the EEPROM to a dated file of the device, without a file dialog, and then
// runs the command as it runs without a backup.

#include <string>

#include "app/core/conf_tool_impl.h"
#include "app/model/main_menu.h"

namespace tvk {

namespace {

std::string question_text(const std::string& what, const Mac& mac, const std::string& path) {
  return "Save the EEPROM of the device " + format_mac(mac) + " before the " + what + "?\r\n\r\n" +
         "Yes: save it to " + path + " first.\r\n" + "No: go on without a backup.\r\n" +
         "Cancel: do nothing.";
}

}  // namespace

bool ConfTool::Impl::can_save_eeprom_now(const TTVKDevice& device) const {
  // The rules of "Save EEProm" (ReadEEProm1): a device command, so a device
  // in its boot loader that the engine has selected, and idle-only, so no
  // operation waiting for its reply and no firmware transfer.
  return find_menu_entry(*profile.menus, &ControlBoard::ReadEEProm1) != nullptr &&
         device.bootloader_mode != 0 && device.mac == engine.selected_mac() && !engine.busy() &&
         !engine.transfer_running();
}

void ConfTool::Impl::backup_before(OperationKind kind, std::function<void()> harm) {
  const TTVKDevice* device = profile.offers_backup_before_harm && is_harmful(kind) ? selected() : nullptr;
  if (!device || !can_save_eeprom_now(*device)) {
    harm();
    return;
  }
  const std::string what = operation_kind_name(kind);
  const Mac mac = device->mac;
  const std::string folder = eeprom_folder.empty() ? default_backup_folder : eeprom_folder;
  const std::string path = free_backup_path(folder, mac, today());
  using Choice = UserDialogs::Choice;
  // The answer may come after datagrams, timeouts and clicks in the list:
  // the device is looked up again then, as the commands themselves do.
  dialogs.ask_yes_no_cancel(
      "Save EEProm", question_text(what, mac, path),
      [this, what, mac, folder, harm = std::move(harm)](Choice choice) {
        if (choice == Choice::Cancel) return;
        const TTVKDevice* target = device_still_selected(mac);
        if (!target) return;
        if (choice == Choice::No) {
          harm();
          return;
        }
        // The save's own box, or the platform's, has said why it failed.
        const std::string not_started = "The " + what + " was not started: the EEPROM backup failed.";
        session.set_target(*target);
        backup.start(folder, today(), [this, not_started, mac, folder, harm](const BackupOutcome& outcome) {
          if (!outcome.saved) {
            log.append(not_started);
            return;
          }
          eeprom_folder = folder;
          // The list stays usable during the backup: the command is for
          // the device that was saved.
          if (!device_still_selected(mac)) return;
          harm();
        });
        check_idle();
      });
}

void ConfTool::set_backup_folder(const std::string& folder) { impl_->default_backup_folder = folder; }

}  // namespace tvk
