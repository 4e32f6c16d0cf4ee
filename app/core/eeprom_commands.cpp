// "Save EEProm" (ReadEEProm1) and "Restore EEProm" (WriteEEProm1): the
// file dialogs and the image file around the EEPROM transfer.

#include <string>
#include <string_view>

#include "app/core/conf_tool_impl.h"
#include "app/shell/atomic_file.h"
#include "platform/user_files.h"

namespace tvk {

namespace {

// The filter "EEPROM Binary (*.epb)|*.EPB||All files (*.*)|*.*" ends at its
// empty pair: one entry.
constexpr const char* kImageFilterName = "EEPROM Binary (*.epb)";
constexpr const char* kImagePattern = "*.EPB";

// "eeprom-02-00-00-00-00-01.epb": the backup is named after its device.
std::string backup_name(const Mac& mac) { return "eeprom-" + format_mac(mac, '-') + ".epb"; }

void save_eeprom(ConfTool::Impl& m) {
  const TTVKDevice* device = m.device_for_command();
  if (!device) return;
  const Mac mac = device->mac;
  const UserDialogs::FileRequest request{backup_name(mac), kImageFilterName, kImagePattern, "epb",
                                         m.eeprom_folder, {}};
  m.dialogs.choose_save_file(request, [&m, mac](std::optional<std::string> path) {
    if (!path) return;
    m.eeprom_folder = platform::folder_of(*path);
    const TTVKDevice* target = m.device_still_selected(mac);
    if (!target) return;
    // The file is written only once the whole image is in, and replaced as
    // a whole: a transfer that fails leaves the earlier file as it was.
    m.session.set_target(*target);
    m.session.start_save_eeprom([file = *path](std::span<const std::uint8_t> image) {
      return EepromTransfer::ImageStored{
          write_file_atomically(file, std::string_view(reinterpret_cast<const char*>(image.data()),
                                                       image.size())),
          file};
    });
    m.check_idle();
  });
}

void restore_eeprom(ConfTool::Impl& m) {
  const TTVKDevice* device = m.device_for_command();
  if (!device) return;
  const Mac mac = device->mac;
  const UserDialogs::FileRequest request{{}, kImageFilterName, kImagePattern, {}, m.eeprom_folder, {}};
  m.dialogs.choose_open_file(request, [&m, mac](std::optional<std::string> path) {
    if (!path) return;
    m.eeprom_folder = platform::folder_of(*path);
    const platform::UserFile file = platform::read_file_head(*path, kEepromImageSize);
    if (file.state == platform::FileState::missing) {
      m.dialogs.error_box("File does not exist");
      return;
    }
    if (!file.error.empty()) {
      m.dialogs.error_box(file.error);
      return;
    }
    const TTVKDevice* target = m.device_still_selected(mac);
    if (!target) return;
    m.session.set_target(*target);
    m.session.start_restore_eeprom(file.bytes, *path);
    m.check_idle();
  });
}

}  // namespace

void ConfTool::Impl::wire_eeprom_commands() {
  commands.emplace_back(&ControlBoard::ReadEEProm1, [this] { save_eeprom(*this); });
  commands.emplace_back(&ControlBoard::WriteEEProm1, [this] { restore_eeprom(*this); });
}

}  // namespace tvk
