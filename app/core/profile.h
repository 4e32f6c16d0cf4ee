#pragma once
// What makes one program out of the shared core: its name and texts, its
// source identification, its menus, its timeouts, the protocol versions it
// takes, its transport rule and which commands exist. The core is built
// once; each program passes its profile in.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/main_menu.h"

namespace tvk {

struct Profile {
  std::string program_file_name;  // "TVK_Conf.exe", the name the texts use
  std::string_view source_id;     // the "$Id: ...$" string of the build
  const MenuTable* menus = nullptr;

  // A settings file is read at start-up and three keys written back at close.
  bool uses_settings_file = true;
  std::array<std::uint32_t, 16> default_timeouts{};

  // Protocol versions taken, and whether every request is broadcast.
  std::uint8_t lowest_version = 2;
  std::uint8_t highest_version = 4;
  bool broadcast_only = false;

  // The host description line at the top of the window and the log.
  bool shows_host_description = true;

  // The question before a reset to factory settings.
  std::string reset_question_caption = "Restore Fab Settings";
  std::string reset_question_text = "Would you really like restore Fabrique default settings ?";
};

// TVK_Conf, the current program.
const Profile& tvk_conf_profile();

}  // namespace tvk
