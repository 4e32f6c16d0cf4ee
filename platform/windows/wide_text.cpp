/*
 * Converts between UTF-8 and UTF-16 with the Win32 conversion calls, each in two passes: first
 * asking for the output length, then converting into a buffer of that size.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace tvk::platform::windows {

bool to_wide(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  // Lengths above INT_MAX cannot be passed as int, so they fail.
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int in = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here rather than be replaced.
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide.data(), n) == n;
}

std::string to_utf8(std::wstring_view wide) {
  // Empty input and any failure both give an empty string.
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int in = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace tvk::platform::windows
