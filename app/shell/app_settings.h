#pragma once
// The settings file next to the program: read once at start-up, three keys
// written back at close.
//
//   [Options]   udp trace, features, flash page interval
//   [Timeouts]  search idle, TVK_TIMEOUT_01 .. TVK_TIMEOUT_10,
//               TVK_TIMEOUT_13 .. TVK_TIMEOUT_15, TVK13_IDLE
//
// Every key is looked up only in its own section: "search idle" placed under
// [Options] is not seen and the one under [Timeouts] is the one written back.

#include <array>
#include <cstdint>
#include <string>

#include "app/shell/ini_file.h"

namespace tvk {

inline constexpr const char* kOptionsSection = "Options";
inline constexpr const char* kTimeoutsSection = "Timeouts";
inline constexpr const char* kUdpTraceKey = "udp trace";
inline constexpr const char* kFeaturesKey = "features";
inline constexpr const char* kFlashPageIntervalKey = "flash page interval";
inline constexpr const char* kSearchIdleKey = "search idle";
inline constexpr const char* kFollowUpPauseKey = "TVK13_IDLE";
// The tool's own additions live in a section of their own, so that the
// sections above keep exactly the keys other programs sharing the file know.
inline constexpr const char* kToolSection = "Tool";
inline constexpr const char* kVerifyAfterUpdateKey = "verify after firmware update";

inline constexpr std::uint32_t kDefaultSearchIdleMs = 1000;
inline constexpr std::uint32_t kDefaultFollowUpPauseMs = 5;

// Timeout per pending-operation code 1..15 (index 0 unused). Codes 11 and 12
// have no key and stay 0, which means "never times out".
inline constexpr std::array<std::uint32_t, 16> kDefaultTimeoutTable = {
    0, 1000, 1000, 3000, 2000, 30000, 1000, 1000, 1000, 1000, 1000, 0, 0, 1000, 1000, 1000};

// True for the codes whose timeout comes from a TVK_TIMEOUT_nn key.
constexpr bool has_timeout_key(int code) {
  return (code >= 1 && code <= 10) || (code >= 13 && code <= 15);
}
// "TVK_TIMEOUT_01" .. "TVK_TIMEOUT_15".
std::string timeout_key(int code);

struct AppSettings {
  bool udp_trace = false;                 // check mark of "UDP Net-trace", trace bit 0
  std::uint32_t feature_mask = 0;         // bit 15 service mode, bit 14 unhandled log
  std::uint32_t flash_page_interval = 0;  // ms between firmware pages, 0 = at once
  std::uint32_t search_idle_ms = kDefaultSearchIdleMs;
  std::array<std::uint32_t, 16> timeout_table = kDefaultTimeoutTable;
  std::uint32_t follow_up_pause_ms = kDefaultFollowUpPauseMs;
  // "Verify after Firmware Update" ([Tool]).
  bool verify_after_update = false;

  bool operator==(const AppSettings&) const = default;
};

// Reads the settings. Never fails: a missing file, section or key, or a
// value that is not a 32-bit decimal integer, gives that setting's default.
//
// "udp trace" is on when the low byte of its value is not zero (so 256 is
// off and -1 is on). "features" is a signed 32-bit number taken bit for bit
// (-1 sets every bit). The durations (page interval, search idle, timeouts,
// TVK13_IDLE) cannot be negative: a negative value is not a duration the
// timers could use, so it counts as invalid and gives the default, just
// like text that is not a number. "search idle" 0 is invalid too: a search
// ends when its timer fires, and a timer of 0 never does.
AppSettings read_settings(const IniFile& file);
AppSettings load_settings(const std::string& path);

// Writes the three settings that go back at close, in this order:
// [Options] "udp trace" (1 or 0), [Options] "flash page interval",
// [Timeouts] "search idle". Everything else in the file stays as it was; a
// missing file (and its folder) is created, with "\r\n" line ends and no
// blank line between the sections:
//   [Options]\r\nudp trace=0\r\nflash page interval=0\r\n[Timeouts]\r\nsearch idle=1000\r\n
// A search idle time of 0 is written as the default, so that the file
// never holds a search that does not end. The file is replaced atomically.
// A file that exists but cannot be read is left alone rather than rewritten
// with only these three keys. Returns an empty text on success, else the
// error text (the window ignores it).
//
// `verify_after_update` goes to [Tool] when it is on or the file already has
// the key, so a file of a user who never turned it on stays as it was.
void write_settings(IniFile& file, bool udp_trace, std::uint32_t flash_page_interval,
                    std::uint32_t search_idle_ms, bool verify_after_update = false);
std::string save_settings(const std::string& path, bool udp_trace,
                          std::uint32_t flash_page_interval, std::uint32_t search_idle_ms,
                          bool verify_after_update = false);

// The settings file of a program: its path with the extension replaced by
// ".ini", or ".ini" appended when the program has none
// ("C:/x/TVK_Conf.exe" -> "C:/x/TVK_Conf.ini", "/opt/x/TVK_Conf" ->
// "/opt/x/TVK_Conf.ini"). A dot that starts the file name or belongs to a
// folder name is not an extension.
std::string settings_path_for(const std::string& program_path);

}  // namespace tvk
