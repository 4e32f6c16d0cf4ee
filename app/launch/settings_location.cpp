/*
 * Picks the settings file for a window program. settings_location_for reads the program's folder
 * and stem, XDG_CONFIG_HOME and HOME, and checks whether the folder is writable and whether
 * <stem>.ini already lies there. It then hands these facts to choose_settings_path. That function
 * touches neither the file system nor the environment, so tests can feed it made-up facts. It
 * relies on is_system_program_folder and user_settings_folder, which both pass their input through
 * normal() first.
 */
#include "app/launch/settings_location.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tvk {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kUserFolderName = "tvk";

// An unset variable and an empty one both give the empty string, and callers treat either as
// unusable.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The path without a trailing separator ("/usr/bin/" -> "/usr/bin").
fs::path normal(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  // lexically_normal leaves a trailing separator as an empty filename, which this strips; the root
  // check keeps "/" as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

bool is_system_program_folder(const std::string& dir) {
  if (dir.empty()) return false;
  const fs::path p = normal(dir);
  if (!p.is_absolute()) return false;
  // Iterating an absolute path yields the root "/" first, so the next element is the top folder:
  // "/usr/local/bin" gives "usr" and counts, "/opt/tvk" gives "opt" and does not, and "/" alone
  // has no next element.
  auto part = p.begin();  // the root, then the first folder
  if (++part == p.end()) return false;
  return *part == "usr" || *part == "bin" || *part == "sbin";
}

std::string user_settings_folder(const std::string& xdg_config_home, const std::string& home) {
  // A relative XDG_CONFIG_HOME is passed over and HOME is tried instead.
  if (!xdg_config_home.empty() && fs::path(xdg_config_home).is_absolute())
    return (normal(xdg_config_home) / kUserFolderName).string();
  if (!home.empty() && fs::path(home).is_absolute())
    return (normal(home) / ".config" / kUserFolderName).string();
  return {};
}

std::string choose_settings_path(const SettingsLocationFacts& facts) {
  const std::string file_name = facts.program_name + ".ini";
  const std::string next_to_program = (fs::path(facts.program_dir) / file_name).string();
  // In a system folder the file next to the program is never chosen here, even when it already
  // exists.
  if (!is_system_program_folder(facts.program_dir) &&
      (facts.next_to_program_exists || facts.program_dir_writable))
    return next_to_program;
  const std::string folder = user_settings_folder(facts.xdg_config_home, facts.home);
  // With no usable per-user folder the file next to the program is returned, even in a system
  // folder.
  if (folder.empty()) return next_to_program;
  return (fs::path(folder) / file_name).string();
}

std::string settings_location_for(const std::string& program_path) {
  const fs::path program(program_path);
  SettingsLocationFacts facts;
  facts.program_dir = program.parent_path().string();
  facts.program_name = program.stem().string();
  facts.xdg_config_home = env("XDG_CONFIG_HOME");
  facts.home = env("HOME");
  // An empty parent path means the current folder, so access() is asked about "." rather than an
  // empty name.
  const std::string dir = facts.program_dir.empty() ? std::string(".") : facts.program_dir;
  facts.program_dir_writable = ::access(dir.c_str(), W_OK) == 0;
  std::error_code ec;
  // The error_code overload does not throw on an unreadable folder; exists then returns false and
  // the file counts as absent.
  facts.next_to_program_exists =
      fs::exists(fs::path(facts.program_dir) / (facts.program_name + ".ini"), ec);
  return choose_settings_path(facts);
}

}  // namespace tvk
