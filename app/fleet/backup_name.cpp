/*
 * Builds the names of EEPROM backup files from a MAC address and a date, and finds a path in a
 * folder that no existing file uses.
 */
#include "app/fleet/backup_name.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tvk {

namespace {

std::string dated_stem(const Mac& mac, const platform::Date& date) {
  std::string text = format_mac(mac);
  for (char& c : text)
    if (c == ':') c = '-';
  char day[16];
  // The date is zero-padded with the year first, so year 2026, month 3, day 7 gives "2026-03-07".
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", date.year, date.month, date.day);
  return "eeprom-" + text + "-" + day;
}

}  // namespace

std::string dated_backup_name(const Mac& mac, const platform::Date& date) {
  return dated_stem(mac, date) + ".epb";
}

std::string dated_backup_path(const std::string& folder, const Mac& mac, const platform::Date& date) {
  namespace fs = std::filesystem;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ignored;
  // The error is dropped on purpose: if the folder cannot be made, the later write reports the
  // failure.
  fs::create_directories(dir, ignored);  // a folder that cannot be made fails the save itself
  const std::string stem = dated_stem(mac, date);
  fs::path path = dir / (stem + ".epb");
  // Tries "-2", "-3" and so on until a name is free. exists() returns false on an error, which
  // also ends the loop.
  for (int n = 2; fs::exists(path, ignored); ++n) path = dir / (stem + "-" + std::to_string(n) + ".epb");
  return path.generic_string();
}

}  // namespace tvk
