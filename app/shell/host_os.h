#pragma once
// The "Host OS: ..." text of the main window's top strip. The naming rules
// are a pure function of the version numbers; asking the running system for
// them is a separate call.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvk {

// Platform ids as the naming table uses them.
inline constexpr std::uint32_t kPlatformWin9x = 1;
inline constexpr std::uint32_t kPlatformNt = 2;

struct OsVersionInfo {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platform_id = 0;
  std::string service_pack;  // e.g. " B" on Windows 95 OSR2, " A" on Windows 98 SE
  // Name reported by a host that is not Windows (uname's "Linux"); empty for
  // Windows, whose name comes from the table below.
  std::string system_name;
};

// Index 0..10; the spelling of index 0 is what the window has always shown.
inline constexpr std::array<std::string_view, 11> kOsNames = {
    "unkown",        "Windows95",   "Windows 95OSR2", "Win98",        "Win98 SE",    "Windows ME",
    "Windows NT3",   "Windows NT4", "Windows 2000",   "Windows XP",   "Windows 2003"};

struct HostOsText {
  std::string version_text;  // "Version 5.1, Build 2600"
  int name_index = 0;        // into kOsNames
  bool operator==(const HostOsText&) const = default;
};

// Version text: "Version " + major + "." + minor + ", Build " followed by
// the low 16 bits of the build number on platform 1, the whole build number
// on platform 2, nothing on any other platform.
//
// Name index, with the marker being the second character of the
// service-pack text unless that character is a blank (Windows 9x reports
// " B", " A"):
//   1 Windows95       platform 1, minor 0, marker not "B"
//   2 Windows 95OSR2  platform 1, minor 0, marker "B"
//   3 Win98           platform 1, minor 10, marker not "A"
//   4 Win98 SE        platform 1, minor 10, marker "A"
//   5 Windows ME      platform 1, minor 90, build exactly 0x045A0BB8
//   6 Windows NT3     platform 2, major 3
//   7 Windows NT4     platform 2, major 4
//   8 Windows 2000    platform 2, major 5, minor 0
//   9 Windows XP      platform 2, major 5, minor 1
//  10 Windows 2003    platform 2, major 5, minor 2
//   0 unkown          anything else, and every host that names itself
//                     (system_name not empty), whose version numbers mean
//                     something else than Windows version numbers.
HostOsText host_os_text(const OsVersionInfo& info);

// "Host OS: " + name + " " + version text. The name is the table's, or
// system_name for a host that names itself.
std::string host_description(const OsVersionInfo& info);

// Major, minor and patch number at the start of a kernel release text such
// as "6.1.0-18-amd64"; missing numbers are 0.
OsVersionInfo parse_kernel_release(std::string_view release);

// Asks the running system (platform/host_version.h). On Windows these are
// the system's major, minor and build numbers, platform id and service-pack
// text, named by the table above. On a POSIX host this is uname(): the kernel's
// major, minor and patch numbers as major, minor and build, platform id 2 so
// that the build number is shown, and the system's own name, giving for
// example "Host OS: Linux Version 6.1, Build 0". A failed query gives an
// empty record ("Host OS: unkown Version 0.0, Build ").
OsVersionInfo query_host_os();

}  // namespace tvk
