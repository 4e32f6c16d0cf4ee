#pragma once
// Reading the head of a file the user chose (an EEPROM image, a MAC
// cookie), in one go.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvk {

struct FileHead {
  bool exists = false;              // something is there under that name
  std::string error;                // why it could not be read; empty when read
  std::vector<std::uint8_t> bytes;  // at most the bytes asked for
};

// The first `limit` bytes of the file at `path`, or fewer when it is
// shorter. A folder or anything else that is not a readable file gives an
// error text.
FileHead read_file_head(const std::string& path, std::size_t limit);

}  // namespace tvk
