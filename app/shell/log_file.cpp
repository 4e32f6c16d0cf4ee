#include "app/shell/log_file.h"

#include "app/shell/atomic_file.h"

namespace tvk {

std::string save_log_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return write_file_atomically(path, bytes);
}

}  // namespace tvk
