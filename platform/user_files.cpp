/*
 * Reads files the user names and takes their paths apart, converting every path through UTF-8 and
 * std::filesystem. read_file_head checks the kind of file before opening it, then reads through
 * read_file and turns its result into a FileState with a message for the user. folder_of and
 * base_name strip trailing separators first, so "a/b/" names b.
 */
#include "platform/user_files.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tvk::platform {

namespace {

namespace fs = std::filesystem;

UserFile missing(const std::string& path) {
  return {FileState::missing, "Cannot open file " + path + ": no such file", {}};
}

UserFile unreadable(std::string error) { return {FileState::unreadable, std::move(error), {}}; }

// "a/b/" names b: its trailing separators go, but never those of a root.
fs::path without_trailing_separators(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

UserFile read_file_head(const std::string& path, std::size_t limit) {
  std::error_code ec;
  // With an error_code, a status that cannot be read is returned, not thrown, and exists() is
  // false for it, so such a path reports missing.
  const fs::file_status status = fs::status(path_from_utf8(path), ec);
  if (!fs::exists(status)) return missing(path);
  // A folder cannot be read, and a named pipe or a device might never end.
  if (!fs::is_regular_file(status)) return unreadable("Cannot read " + path + ": not a file");

  ReadResult read = read_file(path, limit);
  if (!read.found) return missing(path);  // gone since
  // Open failures and read failures are worded apart.
  if (read.error.step == FileError::Step::open)
    return unreadable("Cannot open file " + path + ": " + read.error.text);
  if (read.error) return unreadable("Cannot read file " + path + ": " + read.error.text);
  return {FileState::read, {}, std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end())};
}

UserFile read_whole_file(const std::string& path) {
  // The largest size_t as the limit means read_file stops only at the end of the file.
  return read_file_head(path, std::numeric_limits<std::size_t>::max());
}

bool is_path_separator(char c) { return c == '/' || c == fs::path::preferred_separator; }

std::string folder_of(std::string_view path) {
  const fs::path whole = without_trailing_separators(path_from_utf8(path));
  // A root such as "/" has no relative part and is returned as it is; an empty path returns empty.
  if (!whole.has_relative_path()) return utf8_from_path(whole);  // a root, or nothing
  return utf8_from_path(without_trailing_separators(whole.parent_path()));
}

std::string base_name(std::string_view path) {
  return utf8_from_path(without_trailing_separators(path_from_utf8(path)).filename());
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // '/' is added only between a non-empty folder and the name, so "a/b/" + "fw.bin" gets no second
  // separator.
  if (!path.empty() && !is_path_separator(path.back())) path += '/';
  return path.append(name);
}

}  // namespace tvk::platform
