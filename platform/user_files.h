#pragma once
// Files and paths the user names: a firmware image, an EEPROM image, a MAC
// cookie, a backup folder. Paths are UTF-8 text on every system; their
// separators are the system's own: '/' on POSIX systems, '\\' and '/' alike
// on Windows (where the file dialogs return '\\').

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::platform {

enum class FileState {
  missing,     // nothing under that name (or a folder on the way is missing)
  unreadable,  // something is there but it cannot be read: a folder, no access
  read,
};

struct UserFile {
  FileState state = FileState::missing;
  // Why it is missing or unreadable, as the user sees it ("Cannot read
  // <path>: not a file"); empty when read.
  std::string error;
  std::vector<std::uint8_t> bytes;  // at most the bytes asked for
};

// The first `limit` bytes of the file at `path`, or fewer when it is
// shorter. Anything that is not a plain file (a folder, a device) is
// unreadable, without being opened.
UserFile read_file_head(const std::string& path, std::size_t limit);
// All of it.
UserFile read_whole_file(const std::string& path);

// '/' on every system; '\\' on Windows too.
bool is_path_separator(char c);

// The folder a path names its last part in, without a trailing separator:
// "a/b/fw.bin" -> "a/b". Trailing separators are not a part ("a/b/" ->
// "a"); a root is its own folder ("/" -> "/", "/fw.bin" -> "/", and on
// Windows "C:\\fw.bin" -> "C:\\"); a bare name has none ("fw.bin" -> "").
std::string folder_of(std::string_view path);

// The last part of a path: "a/b/fw.bin" -> "fw.bin", "a/b/" -> "b"; "" for a
// root.
std::string base_name(std::string_view path);

// `name` in `folder`: "a/b" + "fw.bin" -> "a/b/fw.bin". A folder that ends in
// a separator keeps it, a missing one is '/' (which Windows takes as well);
// an empty folder gives the bare name.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace tvk::platform
