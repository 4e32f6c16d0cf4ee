#pragma once
// Reading a whole file and replacing one atomically. Paths are UTF-8 on
// every system (on Windows they are handed to the wide-character API).

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tvk::platform {

// The system's reason for a failed file operation and the step it failed
// at. `code` is an errno value on POSIX systems and a GetLastError() value
// on Windows; `text` is the system's text for it.
struct FileError {
  enum class Step { none, create, open, read, write };
  Step step = Step::none;
  int code = 0;
  std::string text;
  explicit operator bool() const { return step != Step::none; }
};

// The system's text for an error code of this system ("No such file or
// directory", "The system cannot find the path specified.").
std::string error_text(int code);

struct ReadResult {
  bool found = false;  // something exists under that name (even if unreadable)
  FileError error;     // why it could not be read; no error for a missing file
  std::string bytes;   // at most the bytes asked for
};

// The first `limit` bytes of the file at `path` (all of it by default).
// A missing file, or a missing folder on the way to it, gives found ==
// false and no error.
ReadResult read_file(const std::string& path,
                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes `bytes` as the complete new content of `path`, so that a reader
// sees either the old content or the new one:
//
//  - The bytes go to a new temporary file in the same folder, are flushed
//    to the disk, and the temporary file is renamed over the target. On
//    failure the target is left as it was and no temporary file is left
//    behind.
//  - An existing target that the process may not write to (a read-only
//    file, a folder) is refused (Step::create) even where the folder would
//    allow the rename.
//  - The new file keeps what the old one had: the permission bits on POSIX
//    systems, the hidden and system attributes on Windows. A new file gets
//    the system's defaults (0666 less the umask; the folder's inherited
//    access rights).
//  - A target that is a symbolic link is resolved: the link stays and the
//    file it points to is replaced.
//  - Only a regular file is replaced by another. Anything else that may be
//    written (a device, a named pipe) is written to as it is.
//  - A writable file in a folder where no new file may be created (a
//    read-only folder) is rewritten in place instead: the only way to save
//    it at all.
//
// Steps: create (the target, the temporary file, the rename), write
// (writing, flushing, keeping the attributes).
FileError replace_file(const std::string& path, std::string_view bytes);

}  // namespace tvk::platform
