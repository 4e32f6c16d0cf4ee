#pragma once
// A fresh folder for one test, removed with its content afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/utf8_path.h"

namespace tvk::test {

class TempDir {
 public:
  TempDir() {
    // A new name of our own; create_directory fails on a name that exists.
    std::random_device random;
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path(ec) /
                             ("tvk_test_" + std::to_string(random()));
      if (!ec && std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Read-only files cannot be deleted on Windows: make them writable.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a name in the folder, as UTF-8 text.
  std::string file(const std::string& name) const {
    return platform::utf8_from_path(path_ / platform::path_from_utf8(name));
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(platform::path_from_utf8(path), std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(platform::path_from_utf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tvk::test
