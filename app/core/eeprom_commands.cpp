// "Save EEProm" (ReadEEProm1) and "Restore EEProm" (WriteEEProm1): the
// file dialogs and the image file around the EEPROM transfer.

#include <string>
#include <string_view>

#include "app/core/conf_tool_impl.h"
#include "app/core/file_bytes.h"
#include "app/shell/atomic_file.h"

namespace tvk {

namespace {

// The filter "EEPROM Binary (*.epb)|*.EPB||All files (*.*)|*.*" ends at its
// empty pair: one entry.
constexpr const char* kImageFilterName = "EEPROM Binary (*.epb)";
constexpr const char* kImagePattern = "*.EPB";

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "eeprom-02-00-00-00-00-01.epb": the backup is named after its device.
std::string backup_name(const Mac& mac) {
  std::string text = format_mac(mac);
  for (char& c : text)
    if (c == ':') c = '-';
  return "eeprom-" + text + ".epb";
}

void save_eeprom(ConfTool::Impl& m) {
  const TTVKDevice* device = m.device_for_command();
  if (!device) return;
  const Mac mac = device->mac;
  const UserDialogs::FileRequest request{backup_name(mac), kImageFilterName, kImagePattern, "epb",
                                         m.eeprom_folder, {}};
  m.dialogs.choose_save_file(request, [&m, mac](std::optional<std::string> path) {
    if (!path) return;
    m.eeprom_folder = folder_of(*path);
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
    m.eeprom_folder = folder_of(*path);
    const FileHead file = read_file_head(*path, kEepromImageSize);
    if (!file.exists) {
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
