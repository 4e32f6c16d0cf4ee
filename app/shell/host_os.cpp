/*
 * Names the host system and formats its version for the window's top strip. query_host_os fills an
 * OsVersionInfo, either from Windows-style numbers or, for a host that names itself, from its
 * kernel release via parse_kernel_release. host_os_text derives the version text and table index
 * from that record, and host_description joins the name and version text.
 */
#include "app/shell/host_os.h"

#include "platform/host_version.h"

namespace tvk {
namespace {

char marker_of(const std::string& service_pack) {
  // A service-pack text " B" gives 'B'; an empty or one-character text, or a blank or control
  // second character, gives no marker.
  if (service_pack.size() < 2) return '\0';
  const char c = service_pack[1];
  return static_cast<unsigned char>(c) <= ' ' ? '\0' : c;
}

int name_index(const OsVersionInfo& info) {
  if (!info.system_name.empty()) return 0;
  const char marker = marker_of(info.service_pack);
  if (info.platform_id == kPlatformWin9x) {
    if (info.minor == 0) return marker == 'B' ? 2 : 1;
    if (info.minor == 10) return marker == 'A' ? 4 : 3;
    // Minor 90 also needs this exact build value; any other build falls to index 0.
    if (info.minor == 90 && info.build == 0x045A0BB8u) return 5;
    return 0;
  }
  if (info.platform_id == kPlatformNt) {
    if (info.major == 3) return 6;
    if (info.major == 4) return 7;
    // Minor 0, 1 and 2 map to indexes 8, 9 and 10, so version 5.1 gives 9.
    if (info.major == 5 && info.minor <= 2) return 8 + static_cast<int>(info.minor);
  }
  return 0;
}

}  // namespace

HostOsText host_os_text(const OsVersionInfo& info) {
  HostOsText out;
  out.version_text =
      "Version " + std::to_string(info.major) + "." + std::to_string(info.minor) + ", Build ";
  if (info.platform_id == kPlatformWin9x)
    out.version_text += std::to_string(info.build & 0xFFFFu);
  else if (info.platform_id == kPlatformNt)
    out.version_text += std::to_string(info.build);
  out.name_index = name_index(info);
  return out;
}

std::string host_description(const OsVersionInfo& info) {
  const HostOsText text = host_os_text(info);
  const std::string name = info.system_name.empty()
                               ? std::string(kOsNames[static_cast<std::size_t>(text.name_index)])
                               : info.system_name;
  return "Host OS: " + name + " " + text.version_text;
}

OsVersionInfo parse_kernel_release(std::string_view release) {
  OsVersionInfo info;
  std::uint32_t* fields[] = {&info.major, &info.minor, &info.build};
  std::size_t pos = 0;
  for (std::uint32_t* field : fields) {
    std::uint64_t value = 0;
    const std::size_t start = pos;
    while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(release[pos] - '0');
      // Saturates at 0xFFFFFFFF instead of wrapping on a very long digit run.
      if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
      ++pos;
    }
    // Parsing stops at a field with no digits or one not followed by a dot, leaving later fields
    // 0: "6.1.0-18-amd64" and "6.1" both give 6, 1, 0.
    if (pos == start) break;
    *field = static_cast<std::uint32_t>(value);
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  return info;
}

OsVersionInfo query_host_os() {
  const platform::HostVersion host = platform::query_host_version();
  // An unknown host yields platform id 0, so the version text ends right after "Build ".
  if (!host.known) return {};
  if (!host.system_name.empty()) {
    // A host that names itself: its release numbers as major, minor and
    // build, platform id 2 so that the build number is shown.
    OsVersionInfo info = parse_kernel_release(host.release);
    info.platform_id = kPlatformNt;
    info.system_name = host.system_name;
    return info;
  }
  OsVersionInfo info;
  info.major = host.major;
  info.minor = host.minor;
  info.build = host.build;
  info.platform_id = host.platform_id;
  info.service_pack = host.service_pack;
  return info;
}

}  // namespace tvk
