#pragma once
// A fresh folder under the system's temporary folder, removed with its
// content at the end of the test. Tests never touch the user's files.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/utf8_path.h"

namespace tvk::shell_test {

class TempFolder {
 public:
  TempFolder() {
    // A new name of our own; create_directory fails on a name that exists.
    std::random_device random;
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path(ec) /
                             ("tvk_shell_" + std::to_string(random()));
      if (!ec && std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // Make read-only folders and files made by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of a name in the folder, as UTF-8 text.
  std::string file(const std::string& name) const {
    return platform::utf8_from_path(path_ / platform::path_from_utf8(name));
  }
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
  std::ofstream out(platform::path_from_utf8(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(platform::path_from_utf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the permission bits of a file or folder (on Windows only the owner's
// write bit counts: it is the read-only attribute).
inline bool set_mode(const std::string& path, std::filesystem::perms mode) {
  std::error_code ec;
  std::filesystem::permissions(platform::path_from_utf8(path), mode,
                               std::filesystem::perm_options::replace, ec);
  return !ec;
}

inline bool make_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::create_directory(platform::path_from_utf8(path), ec);
}

// True when permission bits on a folder stop this process from making files
// in it: not for root, and not on Windows, where a folder's read-only
// attribute does not.
inline bool permissions_apply(const TempFolder& folder) {
  using std::filesystem::perms;
  const std::string probe_dir = folder.file("probe_ro");
  make_folder(probe_dir);
  set_mode(probe_dir, perms::owner_read | perms::owner_exec);
  const std::string probe = probe_dir + "/x";
  std::ofstream out(platform::path_from_utf8(probe));
  const bool could_write = static_cast<bool>(out);
  out.close();
  std::error_code ec;
  std::filesystem::remove(platform::path_from_utf8(probe), ec);
  set_mode(probe_dir, perms::owner_all);
  std::filesystem::remove(platform::path_from_utf8(probe_dir), ec);
  return !could_write;
}

// True when a file without write permission stops this process from
// writing it: not for root; always on Windows, whose read-only attribute
// holds for every user (the Windows side checks it, so also under Wine run
// as root).
inline bool read_only_files_apply([[maybe_unused]] const TempFolder& folder) {
#ifdef _WIN32
  return true;
#else
  using std::filesystem::perms;
  const std::string probe = folder.file("probe_ro.txt");
  write_bytes(probe, "x");
  set_mode(probe, perms::owner_read);
  std::ofstream out(platform::path_from_utf8(probe), std::ios::app);
  const bool could_write = static_cast<bool>(out);
  out.close();
  set_mode(probe, perms::owner_read | perms::owner_write);
  std::error_code ec;
  std::filesystem::remove(platform::path_from_utf8(probe), ec);
  return !could_write;
#endif
}

// The system's error codes the tests expect: errno values on POSIX systems,
// GetLastError() values on Windows.
#ifdef _WIN32
inline constexpr int kMissingFolderError = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int kAccessDeniedError = 5;   // ERROR_ACCESS_DENIED
#else
inline constexpr int kMissingFolderError = ENOENT;
inline constexpr int kAccessDeniedError = EACCES;
#endif

}  // namespace tvk::shell_test
