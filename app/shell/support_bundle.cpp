/*
 * Gathers the bundle's files in order: log text, pcap trace, JSON device list, the settings file
 * when it can be found, and about.json last. They are then written as one zip archive. Only the
 * settings file's name goes into the bundle, never its full path.
 */
#include "app/shell/support_bundle.h"

#include <cstdio>

#include "app/shell/device_list_text.h"
#include "app/shell/log_file.h"
#include "app/shell/pcap_file.h"
#include "platform/files.h"

namespace tvk {

namespace {

// The last part of a path, after the last '/' or '\\'.
std::string file_name_of(const std::string& path) {
  // Accepts either separator: "C:\\x\\TVK_Conf.ini" gives "TVK_Conf.ini", and a path that ends in
  // a separator gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rather than truncation, so a time before 1970 lands on the right day and second;
  // sub-second parts are dropped.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  // Time since that day's midnight, always below 24 hours.
  const hh_mm_ss clock{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::vector<ArchiveEntry> support_bundle_entries(const SupportFacts& facts) {
  std::vector<ArchiveEntry> entries;
  entries.push_back({kBundleLogName, log_file_bytes(facts.log_lines)});
  // With no packets the trace is the 24-byte global header alone.
  entries.push_back({kBundleTraceName, pcap_file_bytes(facts.packets ? *facts.packets : std::deque<PacketRecord>{})});
  entries.push_back({kBundleDevicesName, device_list(facts.devices, facts.warnings, ListFormat::Json)});

  // settings_file starts as JSON null, so about.json always has the key, even when the run has no
  // settings file or it was not found.
  JsonDocument about{{"program", utf8_text(facts.program)},
                     {"version", utf8_text(facts.version.revision_text)},
                     {"build_date", utf8_text(facts.version.build_date_text)},
                     {"host", utf8_text(facts.host_description)},
                     {"created_utc", utc_time_text(facts.created)},
                     {"settings_file", nullptr}};
  if (!facts.settings_path.empty()) {
    // The read is limited to kBundleSettingsLimit bytes.
    const platform::ReadResult file = platform::read_file(facts.settings_path, kBundleSettingsLimit);
    const std::string name = file_name_of(facts.settings_path);
    // A read error names the file and gives its reason but adds no entry. A file that is not found
    // and gives no error leaves settings_file null and adds no entry.
    if (file.error) {
      about["settings_file"] = utf8_text(name);
      about["settings_error"] = utf8_text(file.error.text);
    } else if (file.found) {
      entries.push_back({std::string(kBundleSettingsFolder) + name, file.bytes});
      about["settings_file"] = utf8_text(name);
    }
  }
  // Added last, after any settings entry, so about.json ends the archive.
  entries.push_back({kBundleAboutName, json_document_text(about)});
  return entries;
}

std::string save_support_bundle(const std::string& path, const SupportFacts& facts) {
  return save_zip_archive(path, support_bundle_entries(facts));
}

}  // namespace tvk
