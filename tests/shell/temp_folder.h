#pragma once
// A fresh folder under the system's temporary folder, removed with its
// content at the end of the test. Tests never touch the user's files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tvk::shell_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvk_shell_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Make read-only folders made by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

  // Names in the folder, for checking that no temporary file was left.
  std::size_t entry_count() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_),
                                                  std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when permission bits stop this process (they do not stop root).
inline bool permissions_apply(const TempFolder& folder) {
  const std::string probe_dir = folder.file("probe_ro");
  std::filesystem::create_directory(probe_dir);
  ::chmod(probe_dir.c_str(), 0500);
  const std::string probe = probe_dir + "/x";
  std::ofstream out(probe);
  const bool could_write = static_cast<bool>(out);
  out.close();
  std::filesystem::remove(probe);
  ::chmod(probe_dir.c_str(), 0700);
  std::filesystem::remove(probe_dir);
  return !could_write;
}

}  // namespace tvk::shell_test
