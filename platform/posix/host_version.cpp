// The host's version on POSIX systems: uname().
#include "platform/host_version.h"

#include <sys/utsname.h>

namespace tvk::platform {

HostVersion query_host_version() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  HostVersion host;
  host.known = true;
  host.system_name = names.sysname;
  if (host.system_name.empty()) host.system_name = "POSIX";
  host.release = names.release;
  return host;
}

}  // namespace tvk::platform
