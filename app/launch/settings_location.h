#pragma once
// Where a window program keeps its settings file when no --settings option
// names one.
//
// A program run from its build folder, or copied into a folder of its own,
// keeps "<name>.ini" next to itself, as it always has. An installed program
// cannot: /usr/bin is no place for a user's settings and is not writable
// for them. It keeps the file in the user's configuration folder instead:
//
//   1. The program lives in a system program folder (/bin, /sbin, /usr and
//      everything under it, /usr/local included): the per-user file,
//      whatever lies next to the program.
//   2. Elsewhere, the file next to the program when it exists there or the
//      program's folder is writable: a build folder or a portable copy.
//   3. Elsewhere, in a read-only folder without such a file: the per-user
//      file.
//
// The per-user file is $XDG_CONFIG_HOME/tvk/<name>.ini, or
// $HOME/.config/tvk/<name>.ini when XDG_CONFIG_HOME is unset, empty or not
// an absolute path. With neither variable usable the file next to the
// program is the only place left and is used.
//
// <name> is the program's file name without its extension ("TVK_Conf").
// The per-user folder need not exist yet: saving the settings creates it.

#include <string>

namespace tvk {

// Everything the choice depends on, gathered by settings_location_for().
struct SettingsLocationFacts {
  std::string program_dir;   // the folder holding the program
  std::string program_name;  // its file name without the extension
  std::string xdg_config_home;  // $XDG_CONFIG_HOME, empty when unset
  std::string home;             // $HOME, empty when unset
  bool program_dir_writable = false;
  bool next_to_program_exists = false;  // <program_dir>/<program_name>.ini
};

// /bin, /sbin, /usr and everything under them (trailing slashes and "."
// or ".." parts are taken as the path means them).
bool is_system_program_folder(const std::string& dir);

// "$XDG_CONFIG_HOME/tvk" or "$HOME/.config/tvk"; empty when neither
// variable holds an absolute path.
std::string user_settings_folder(const std::string& xdg_config_home, const std::string& home);

// The rule above, with no access to the file system or the environment.
std::string choose_settings_path(const SettingsLocationFacts& facts);

// The settings file of the program at program_path (an absolute path, as
// QCoreApplication::applicationFilePath() gives): gathers the facts from
// the environment and the file system and applies the rule.
std::string settings_location_for(const std::string& program_path);

}  // namespace tvk
