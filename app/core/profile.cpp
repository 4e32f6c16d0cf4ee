#include "app/core/profile.h"

#include <cctype>

#include "app/shell/app_settings.h"
#include "app/shell/version_record.h"

namespace tvk {

namespace {

// The older program's identification: revision 1.26 of 2005/04/13 11:45:26.
constexpr std::string_view kOlderSourceId =
    "$Id: YOQ_Search_01.cpp,v 1.26 2005/04/13 11:45:26 devteam Exp $";

// Fixed timeouts of the older program, by pending code; the search sets its
// own 1000 ms and the name requests arm no timer.
constexpr std::array<std::uint32_t, 16> kOlderTimeouts = {
    0, 1000, 1000, 1000, 1000, 30000, 1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

WindowLayout older_window_layout() {
  WindowLayout l;
  l.object_name = "MainForm";
  l.fixed_width = 629;
  l.fixed_height = 355;
  l.list_popup_menus = false;
  l.list_width = 333;
  l.list_height = 177;
  l.mac_first = true;
  l.full_options = false;
  l.endless_boxes = false;
  l.host_line = false;
  l.gauge_percent = true;
  return l;
}

const Profile& tvk_conf_profile() {
  static const Profile profile = [] {
    Profile p;
    p.application_name = "TVK_Conf";
    p.program_file_name = "TVK_Conf.exe";
    p.source_id = kSourceId;
    p.menus = &tvk_conf_menus();
    p.default_timeouts = kDefaultTimeoutTable;
    return p;
  }();
  return profile;
}

const Profile& yoq_conf_profile() {
  static const Profile profile = [] {
    Profile p;
    p.application_name = "YOQ_Conf";
    p.program_file_name = "Mivolo_conf.exe";
    p.layout = older_window_layout();
    p.service_mode_from_argument = true;
    p.source_id = kOlderSourceId;
    p.menus = &yoq_conf_menus();
    p.uses_settings_file = false;
    p.default_timeouts = kOlderTimeouts;
    p.operations.engine.highest_version = 3;
    p.operations.engine.broadcast_only = true;
    p.operations.engine.log_checksum_errors = false;
    p.config_flags = 0x03;
    p.search.versions = {2, 3};
    p.search.request_spacing_ms = 0;
    p.search.records = &older_record_rules();
    p.search.names = SearchRules::Names::ProductOneNameRequest;
    p.search.name_wait_ms = 1000;
    p.search.names_during_search = true;
    p.title_has_revision = false;
    p.expiry_caption_separator = " - ";
    p.search_start_separator = " ";
    p.shows_host_description = false;
    p.older_version_labels = true;
    p.box_owner = BoxOwner::None;
    p.offers_backup_before_harm = false;
    // Port writes are not logged ("Toggle 8x" logs its step), "OFF" and "ON"
    // always use port 3, "Toggle 8x" walks every product; the dialog has "0"
    // on the left and ticking "Auto-Write" does not read; an IO reply is
    // taken only with the request's own command.
    p.operations.io = {false, false, false, true};
    p.io_bits_ascending = true;
    p.auto_write_reads = false;
    // Firmware: 128-byte pages of family 1 for every device, whole pages
    // only, no compatibility check, no resume, no pacing, no duration, no
    // endless mode; every acknowledgement with status 0 counts.
    p.operations.firmware.layout = PageLayoutPolicy::Family1WholePages;
    p.operations.firmware.acks = AckPolicy::OutstandingPage;
    p.operations.firmware.retries = RetryPolicy::QuitAtFirstTimeout;
    p.operations.firmware.style = UpdateStyle::Older;
    p.operations.firmware.prepare_timeout_text = "Firmware prepare failed (Error)!";
    p.operations.firmware.prepare_refused_text = "Firmware prepare failed (Error)!";
    // "Format EEProm " restores the default settings with its own question.
    p.reset_question_caption = "Format EEProm";
    p.reset_question_text = "Would you really like to delete current settings?\r\nDefault settings will be restored!";
    return p;
  }();
  return profile;
}

bool is_service_mode_argument(std::string_view argument) {
  if (argument.size() != 6 || (argument[0] != '-' && argument[0] != '/')) return false;
  constexpr std::string_view kWord = "quild";
  for (std::size_t i = 0; i < kWord.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i + 1])) != kWord[i]) return false;
  return true;
}

}  // namespace tvk
