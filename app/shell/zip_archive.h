#pragma once
// Named files packed into one .zip archive (libzip), written atomically.

#include <string>
#include <vector>

namespace tvk {

struct ArchiveEntry {
  std::string name;   // the file's name inside the archive, UTF-8, '/' between folders
  std::string bytes;  // its content
};

// The archive's bytes: every entry in order, deflated. Returns false with
// `error` set when the archive cannot be made (no entries, an empty or
// repeated name), `error` empty and `archive` filled otherwise.
bool zip_archive_bytes(const std::vector<ArchiveEntry>& entries, std::string& archive, std::string& error);

// Writes that archive to `path` atomically (see atomic_file.h). Returns an
// empty text on success, else what went wrong, for example "Cannot create
// file /x/y.zip: Permission denied". A build without libzip (the Windows core
// build) says so here.
std::string save_zip_archive(const std::string& path, const std::vector<ArchiveEntry>& entries);

}  // namespace tvk
