#pragma once
// UTF-8 to UTF-16 and back, for the wide-character Windows API.

#include <string>
#include <string_view>

namespace tvk::platform::windows {

// False when `utf8` is not valid UTF-8.
bool to_wide(std::string_view utf8, std::wstring& wide);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace tvk::platform::windows
