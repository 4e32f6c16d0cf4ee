/*
 * Reads up to a limit of bytes from the start of a file, giving an error text for a missing path,
 * anything that is not a regular file, and a failed open or read.
 */
#include "app/core/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tvk {

FileHead read_file_head(const std::string& path, std::size_t limit) {
  FileHead head;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  head.exists = std::filesystem::exists(status);
  if (!head.exists) {
    head.error = "Cannot open file " + path + ": no such file";
    return head;
  }
  if (!std::filesystem::is_regular_file(status)) {
    head.error = "Cannot read " + path + ": not a file";
    return head;
  }
  // Clears errno so that no stale value is reported; EIO stands in when the stream sets none.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    head.error = "Cannot open file " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return head;
  }
  head.bytes.resize(limit);
  in.read(reinterpret_cast<char*>(head.bytes.data()), static_cast<std::streamsize>(limit));
  if (in.bad()) {
    head.error = "Cannot read file " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
    head.bytes.clear();
    return head;
  }
  // Shrinks the buffer to what was read: a 100-byte file with a limit of 4096 gives 100 bytes, and
  // hitting the end of the file is not an error.
  head.bytes.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace tvk
