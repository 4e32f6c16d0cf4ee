/*
 * Builds dated names for EEPROM backups and saves the session target's EEPROM under the first name
 * not yet taken. start hands the session two lambdas: a writer that picks the free path only once
 * the image is complete, and an end callback that logs the path and reports it through a string
 * both lambdas share.
 */
#include "app/core/eeprom_backup.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "app/shell/atomic_file.h"
#include "platform/files.h"
#include "platform/user_files.h"

namespace tvk {

namespace {

constexpr const char* kExtension = ".epb";

// Pads month and day to two digits, so 3 becomes "03" and names sort by date.
std::string two_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Takes a path as used when reading zero bytes from it finds something there.
bool exists(const std::string& path) { return platform::read_file(path, 0).found; }

}  // namespace

std::string dated_backup_name(const Mac& mac, const CalendarDate& date) {
  return "eeprom-" + format_mac(mac, '-') + "-" + std::to_string(date.year) + "-" +
         two_digits(date.month) + "-" + two_digits(date.day) + kExtension;
}

std::string free_backup_path(const std::string& folder, const Mac& mac, const CalendarDate& date) {
  const std::string name = dated_backup_name(mac, date);
  std::string path = platform::join_path(folder, name);
  // Cuts off ".epb" so that a counter can go in before the extension.
  const std::string stem = path.substr(0, path.size() - std::string_view(kExtension).size());
  // With "<name>.epb" taken, tries "<name>-2.epb", then "-3", and so on, until a path is free.
  for (int n = 2; exists(path); ++n) path = stem + "-" + std::to_string(n) + kExtension;
  return path;
}

void EepromBackup::start(const std::string& folder, const CalendarDate& date, Ended ended) {
  const Mac mac = session_.target() ? session_.target()->mac : Mac{};
  // The writer picks the path when the image is complete, so that a file
  // made while the transfer ran is not replaced either.
  auto written = std::make_shared<std::string>();
  // The shared string outlives this call inside both lambdas; the writer fills it only on a
  // successful write, so the path reported is empty otherwise.
  auto writer = [written, folder, mac, date](std::span<const std::uint8_t> image) {
    const std::string path = free_backup_path(folder, mac, date);
    const std::string error = write_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (error.empty()) *written = path;
    return EepromTransfer::ImageStored{error, path};
  };
  // Captures this: the EepromBackup must outlive the save it started.
  auto on_end = [this, written, ended = std::move(ended)](bool saved) {
    if (saved) report_.log_line("EEPROM backup written to " + *written);
    if (ended) ended(BackupOutcome{saved, saved ? *written : std::string()});
  };
  session_.start_save_eeprom(std::move(writer), std::move(on_end));
}

}  // namespace tvk
