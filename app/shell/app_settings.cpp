#include "app/shell/app_settings.h"

#include <filesystem>

#include "platform/utf8_path.h"

namespace tvk {
namespace {

// A duration key: the default unless the value is a valid, non-negative
// 32-bit number.
std::uint32_t read_duration(const IniFile& file, const char* section, const std::string& key,
                            std::uint32_t fallback) {
  const std::int32_t value = file.read_int(section, key, -1);
  return value < 0 ? fallback : static_cast<std::uint32_t>(value);
}

// The search ends when the operation timer fires, and a timer of 0 ms
// never fires (which is what makes a timeout of 0 mean "never"): a search
// of 0 ms would never end and the search commands would stay disabled for
// good. So 0 is no search time, read or written.
std::uint32_t valid_search_idle(std::uint32_t ms) { return ms == 0 ? kDefaultSearchIdleMs : ms; }

}  // namespace

std::string timeout_key(int code) {
  std::string key = "TVK_TIMEOUT_";
  key += static_cast<char>('0' + code / 10 % 10);
  key += static_cast<char>('0' + code % 10);
  return key;
}

AppSettings read_settings(const IniFile& file) {
  AppSettings s;
  s.udp_trace = (file.read_int(kOptionsSection, kUdpTraceKey, 0) & 0xFF) != 0;
  s.feature_mask = static_cast<std::uint32_t>(file.read_int(kOptionsSection, kFeaturesKey, 0));
  s.flash_page_interval =
      read_duration(file, kOptionsSection, kFlashPageIntervalKey, s.flash_page_interval);
  s.search_idle_ms = valid_search_idle(
      read_duration(file, kTimeoutsSection, kSearchIdleKey, s.search_idle_ms));
  for (int code = 1; code <= 15; ++code) {
    if (!has_timeout_key(code)) continue;
    s.timeout_table[code] =
        read_duration(file, kTimeoutsSection, timeout_key(code), s.timeout_table[code]);
  }
  s.follow_up_pause_ms =
      read_duration(file, kTimeoutsSection, kFollowUpPauseKey, s.follow_up_pause_ms);
  s.verify_after_update = file.read_int(kToolSection, kVerifyAfterUpdateKey, 0) != 0;
  return s;
}

AppSettings load_settings(const std::string& path) { return read_settings(IniFile::load(path)); }

void write_settings(IniFile& file, bool udp_trace, std::uint32_t flash_page_interval,
                    std::uint32_t search_idle_ms, bool verify_after_update) {
  file.write_int(kOptionsSection, kUdpTraceKey, udp_trace ? 1 : 0);
  file.write_int(kOptionsSection, kFlashPageIntervalKey, flash_page_interval);
  file.write_int(kTimeoutsSection, kSearchIdleKey, valid_search_idle(search_idle_ms));
  if (verify_after_update || file.read_string(kToolSection, kVerifyAfterUpdateKey))
    file.write_int(kToolSection, kVerifyAfterUpdateKey, verify_after_update ? 1 : 0);
}

std::string save_settings(const std::string& path, bool udp_trace,
                          std::uint32_t flash_page_interval, std::uint32_t search_idle_ms,
                          bool verify_after_update) {
  std::string error;
  IniFile file = IniFile::load(path, &error);
  if (!error.empty()) return error;
  write_settings(file, udp_trace, flash_page_interval, search_idle_ms, verify_after_update);
  std::error_code ignored;  // a folder that cannot be made shows in save()'s error
  std::filesystem::create_directories(platform::path_from_utf8(path).parent_path(), ignored);
  return file.save(path);
}

std::string settings_path_for(const std::string& program_path) {
  return platform::utf8_from_path(platform::path_from_utf8(program_path).replace_extension(".ini"));
}

}  // namespace tvk
