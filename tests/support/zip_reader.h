#pragma once
// Reading a .zip archive back with libzip, as a support engineer's unzip
// would: every file in order, its content checked against its CRC.

#include <zip.h>

#include <optional>
#include <string>
#include <vector>

namespace tvk::test {

struct ZipFile {
  std::string name;
  std::string bytes;
  bool deflated = false;
};

// The files of the archive at `path`, or nullopt when it is not an archive
// libzip reads whole (a bad CRC, a cut file, an inconsistent directory).
inline std::optional<std::vector<ZipFile>> read_zip(const std::string& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) return std::nullopt;
  std::vector<ZipFile> files;
  bool ok = true;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_file_t* file = zip_stat_index(zip, index, 0, &stat) == 0 ? zip_fopen_index(zip, index, 0) : nullptr;
    if (!file) {
      ok = false;
      break;
    }
    ZipFile f{stat.name, std::string(static_cast<std::size_t>(stat.size), '\0'), stat.comp_method == ZIP_CM_DEFLATE};
    // Reading past the end makes libzip compare the CRC.
    char extra = 0;
    ok = zip_fread(file, f.bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size) &&
         zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    files.push_back(std::move(f));
  }
  zip_close(zip);
  if (!ok) return std::nullopt;
  return files;
}

// The content of the file `name`, or nullopt when the archive has none.
inline std::optional<std::string> zip_entry(const std::vector<ZipFile>& files, const std::string& name) {
  for (const ZipFile& f : files)
    if (f.name == name) return f.bytes;
  return std::nullopt;
}

}  // namespace tvk::test
