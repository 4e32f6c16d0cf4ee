#pragma once
// What makes one program out of the shared core: its name and texts, its
// source identification, its menus, its timeouts, the protocol versions it
// takes, its transport and reply rules and how it searches. The core is
// built once; each program passes its profile in.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/main_menu.h"
#include "app/model/user_dialogs.h"
#include "discovery/device_search.h"
#include "operations/device_session.h"

namespace tvk {

// How the main window is laid out, as the values the window is built from:
// the current resizable window with its splitter, or the older program's
// window of fixed size with the reduced group and a percentage gauge.
struct WindowLayout {
  std::string object_name = "YOQConf_MainForm";
  // A client area of this fixed size that can be minimised, not resized;
  // 0 by 0: the resizable window with its splitter.
  int fixed_width = 0;
  int fixed_height = 0;
  // The device list: its pop-up menus, and a fixed size (0: the pane's).
  bool list_popup_menus = true;
  int list_width = 0;
  int list_height = 0;
  // The network fields with the MAC address first (else the IP address).
  bool mac_first = false;
  // Beside DHCP and the HTTP password: IP ACL, serial debug and the link
  // group; and the two endless-mode boxes.
  bool full_options = true;
  bool endless_boxes = true;
  // The host description line above the log (Label7).
  bool host_line = true;
  // The gauge draws its percentage as text ("45%").
  bool gauge_percent = false;

  bool fixed_size() const { return fixed_width > 0 && fixed_height > 0; }
};

// The older program's window: fixed 629 by 355.
WindowLayout older_window_layout();

struct Profile {
  std::string application_name;   // "TVK_Conf": the program, its settings file
  std::string program_file_name;  // "TVK_Conf.exe", the name the texts use
  WindowLayout layout;
  // Service mode comes from an argument "-quild" or "/QUILD" (the older
  // program), otherwise from the settings file.
  bool service_mode_from_argument = false;
  std::string_view source_id;     // the "$Id: ...$" string of the build
  const MenuTable* menus = nullptr;

  // A settings file is read at start-up and three keys written back at
  // close; without one the timeouts are these constants.
  bool uses_settings_file = true;
  std::array<std::uint32_t, 16> default_timeouts{};

  // The protocol versions taken, the transport and reply rules of the
  // engine, and the rules of the firmware update and the IO ports.
  SessionRules operations;

  SearchRules search;

  // The option bits a configuration write carries: DHCP, HTTP password, IP
  // ACL, serial debug; the older program has only the first two.
  std::uint8_t config_flags = 0x17;

  // Texts. The application title is the program file name with " v" and
  // the revision when title_has_revision; the caption after every timeout
  // is the title, expiry_caption_separator and "Search network devices";
  // a search starts its log with the title, search_start_separator and
  // "searching devices, please wait...".
  bool title_has_revision = true;
  std::string expiry_caption_separator = "  - ";
  std::string search_start_separator = "\r\n";
  // The host description line at the top of the window and the log.
  bool shows_host_description = true;

  // The question before a reset to factory settings.
  std::string reset_question_caption = "Restore Fab Settings";
  std::string reset_question_text = "Would you really like restore Fabrique default settings ?";
  // The version labels: boot loader and firmware lines, or the protocol
  // version and the one product version of the older program.
  bool older_version_labels = false;

  // The IO-port dialog: its bit boxes "7" to "0" from the left, or "0" to
  // "7" with io_bits_ascending; ticking "Auto-Write" reads the port at once
  // when auto_write_reads.
  bool io_bits_ascending = false;
  bool auto_write_reads = true;

  // Before a firmware update, a reset to factory settings or an EEPROM
  // format, offer to save the device's EEPROM to a dated file first.
  bool offers_backup_before_harm = true;

  // Whom message boxes belong to when a command does not say.
  BoxOwner box_owner = BoxOwner::MainWindow;
};

// TVK_Conf, the current program.
const Profile& tvk_conf_profile();

// YOQ_Conf, the older, reduced program.
const Profile& yoq_conf_profile();

// The older program's service mode: an argument "-quild" or "/quild", in
// any letter case.
bool is_service_mode_argument(std::string_view argument);

}  // namespace tvk
