#pragma once
// Replacing a whole file so that a reader sees either the old content or the
// new one, never a half-written file: the bytes go to a temporary file in the
// same folder, are flushed to the disk, and the temporary file is renamed
// over the target.

#include <string>
#include <string_view>

namespace tvk {

// Writes `bytes` as the complete new content of `path`. Returns an empty
// text on success, else a message with the system's error text, for example
// "Cannot create file /x/y.txt: Permission denied". On failure the target
// is left as it was and no temporary file is left behind.
//
// An existing target that the process may not write to (a read-only file)
// is not replaced even though the folder would allow the rename. The new
// file keeps the permission bits of the file it replaces; a new file gets
// the usual 0666 less the umask. A target that is a symbolic link is
// resolved, so the link stays and the file it points to is replaced.
//
// A writable file in a folder where no new file may be created (a read-only
// folder) cannot be replaced this way; it is rewritten in place instead. So
// is anything that is not a regular file (a device, a named pipe, directly
// or through a link), which a rename would turn into one; a named pipe
// without a reader is an error at once rather than a wait.
//
// On Windows the path is UTF-8 and the new file keeps the hidden and system
// attributes instead of permission bits; platform/files.h, which does the
// work on each system, has the details.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tvk
