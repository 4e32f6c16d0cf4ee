/*
 * Joins log lines into one text, each line ended by "\r\n", and writes that text atomically.
 */
#include "app/shell/log_file.h"

#include "app/shell/atomic_file.h"

namespace tvk {

std::string log_file_bytes(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // Two bytes per line for "\r\n", so the text needs one allocation; an empty list gives an empty
  // text.
  for (const auto& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::string save_log_lines(const std::string& path, const std::vector<std::string>& lines) {
  return write_file_atomically(path, log_file_bytes(lines));
}

}  // namespace tvk
