// The host's version on Windows: RtlGetVersion from ntdll, looked up at run
// time. GetVersionExW would report the version the program's manifest
// declares support for (Windows 8 without one), not the running system's.
#include "platform/host_version.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace tvk::platform {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

RtlGetVersionFunction rtl_get_version() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  const FARPROC found = ::GetProcAddress(ntdll, "RtlGetVersion");
  if (found == nullptr) return nullptr;
  // Through void (*)(), the one function pointer type GCC lets stand for
  // any other without a warning.
  return reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

HostVersion query_host_version() {
  OSVERSIONINFOW v {};
  v.dwOSVersionInfoSize = sizeof v;
  const RtlGetVersionFunction query = rtl_get_version();
  if (query == nullptr || query(&v) != 0) return {};  // 0 is STATUS_SUCCESS
  HostVersion host;
  host.known = true;
  host.major = v.dwMajorVersion;
  host.minor = v.dwMinorVersion;
  host.build = v.dwBuildNumber;
  host.platform_id = v.dwPlatformId;
  std::size_t length = 0;
  while (length < sizeof v.szCSDVersion / sizeof v.szCSDVersion[0] && v.szCSDVersion[length] != 0)
    ++length;
  host.service_pack = windows::to_utf8(std::wstring_view(v.szCSDVersion, length));
  return host;
}

}  // namespace tvk::platform
