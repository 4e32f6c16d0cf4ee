#include "platform/utf8_path.h"

namespace tvk::platform {

// char8_t text is UTF-8 by definition, on every system and in every locale.
std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tvk::platform
