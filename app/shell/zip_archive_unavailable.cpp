// zip_archive.h for a build without libzip (the Windows core build, which
// Debian has no libzip for): every archive is refused with a reason.

#include "app/shell/zip_archive.h"

namespace tvk {

namespace {
constexpr const char* kNoZip = "This build of the tool cannot write .zip archives (built without libzip)";
}

bool zip_archive_bytes(const std::vector<ArchiveEntry>&, std::string& archive, std::string& error) {
  archive.clear();
  error = kNoZip;
  return false;
}

std::string save_zip_archive(const std::string&, const std::vector<ArchiveEntry>&) { return kNoZip; }

}  // namespace tvk
