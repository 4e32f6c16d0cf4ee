#pragma once
// The version of the running operating system, as the system reports it.
// Turning it into the window's "Host OS: ..." text is app/shell/host_os.h.

#include <cstdint>
#include <string>

namespace tvk::platform {

struct HostVersion {
  bool known = false;  // false when the system could not be asked

  // Windows: the version numbers, the platform id (2 on every NT system) and
  // the service-pack text (empty when none is installed).
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platform_id = 0;
  std::string service_pack;

  // POSIX: the system's own name ("Linux", "POSIX" when it gives none) and
  // its release text ("6.1.0-18-amd64"); both empty on Windows.
  std::string system_name;
  std::string release;
};

// Windows: RtlGetVersion from ntdll, which, unlike GetVersionEx, is not
// bent by the program's compatibility manifest. POSIX: uname().
HostVersion query_host_version();

}  // namespace tvk::platform
