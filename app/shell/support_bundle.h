#pragma once
// The support bundle: one .zip archive a user sends to support, with what a
// support engineer needs to see what happened at the site. It holds
//
//   log.txt       the log pane, as "Save Logfile" writes it
//   trace.pcap    every datagram captured, as "Save Trace as pcap..." writes it
//   devices.json  the device list with its warnings, as `tvk_search list
//                 --format json` prints it
//   settings/<name>  the settings file as it is on disk, under its own
//                 name (settings/TVK_Conf.ini), when the run has one
//   about.json    the program, its version and build date, the host system,
//                 the time the bundle was made (UTC), the settings file's name
//
// and nothing else: no paths of the user's folders, no other files.

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/shell/version_record.h"
#include "app/shell/zip_archive.h"
#include "discovery/tvk_udp.h"
#include "protocol/packet_record.h"

namespace tvk {

inline constexpr const char* kBundleLogName = "log.txt";
inline constexpr const char* kBundleTraceName = "trace.pcap";
inline constexpr const char* kBundleDevicesName = "devices.json";
inline constexpr const char* kBundleAboutName = "about.json";
inline constexpr const char* kBundleSettingsFolder = "settings/";
// A settings file larger than this is not a settings file the tool wrote;
// only its first bytes go into the bundle.
inline constexpr std::size_t kBundleSettingsLimit = 1u << 20;

// What a bundle is made of, gathered from a tool (ConfTool) or a batch run.
struct SupportFacts {
  std::string program;           // "TVK_Conf.exe"
  VersionRecord version;
  std::string host_description;  // "Host OS: Linux Version 6.1, Build 0"
  std::vector<std::string> log_lines;
  const std::deque<PacketRecord>* packets = nullptr;  // none when null
  std::vector<TTVKDevice> devices;
  std::vector<std::vector<std::string>> warnings;  // per device, as device_warnings() gives them
  std::string settings_path;  // empty: the run has no settings file
  std::chrono::system_clock::time_point created = std::chrono::system_clock::now();
};

// The files of the bundle, in the order listed above. The settings file is
// read here; one that is missing is left out, one that cannot be read is
// named in about.json with the reason ("settings_error").
std::vector<ArchiveEntry> support_bundle_entries(const SupportFacts& facts);

// Gathers the entries and writes the archive (zip_archive.h). Returns an
// empty text on success, else what went wrong.
std::string save_support_bundle(const std::string& path, const SupportFacts& facts);

// "2026-12-13T04:52:05Z"
std::string utc_time_text(std::chrono::system_clock::time_point time);

}  // namespace tvk
