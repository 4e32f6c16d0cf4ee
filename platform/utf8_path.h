#pragma once
// std::filesystem paths from and to UTF-8 text on every system. A path made
// from a std::string is taken in the system's narrow encoding, which on
// Windows is the ANSI code page, not UTF-8; these two always mean UTF-8.

#include <filesystem>
#include <string>
#include <string_view>

namespace tvk::platform {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace tvk::platform
