// Files on POSIX systems: open/read/write/fsync/rename.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tvk::platform {
namespace {

using Step = FileError::Step;

FileError failure(Step step, int code) { return FileError{step, code, error_text(code)}; }

// The folder part of a path, with its trailing '/'; empty for a bare name.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows a symbolic link so that the file it points to is replaced rather
// than the link itself. A dangling link or any other oddity keeps the path.
std::string resolve_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool write_all(int fd, std::string_view bytes, int& error) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the bytes, gives the file the mode (when asked), flushes it to the
// disk and closes it; 0 on success, else the errno of the first failure.
int write_flush_close(int fd, std::string_view bytes, const mode_t* mode) {
  int error = 0;
  bool ok = write_all(fd, bytes, error);
  if (ok && mode && ::fchmod(fd, *mode) != 0) {
    error = errno;
    ok = false;
  }
  if (ok && ::fsync(fd) != 0) {
    error = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) error = errno;
  return error;
}

// A device or a named pipe: written to through the descriptor already
// open, and left what it is. There is nothing on a disk to flush.
FileError write_special(int fd, std::string_view bytes) {
  int error = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  if (error == 0) write_all(fd, bytes, error);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? FileError{} : failure(Step::write, error);
}

FileError write_in_place(const std::string& target, std::string_view bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return failure(Step::create, errno);
  const int error = write_flush_close(fd, bytes, nullptr);
  return error == 0 ? FileError{} : failure(Step::write, error);
}

}  // namespace

std::string error_text(int code) { return std::strerror(code); }

ReadResult read_file(const std::string& path, std::size_t limit) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    if (cause != ENOENT && cause != ENOTDIR) {
      result.found = true;
      result.error = failure(Step::open, cause);
    }
    return result;
  }
  result.found = true;
  char chunk[4096];
  while (result.bytes.size() < limit) {
    const std::size_t want = std::min(sizeof chunk, limit - result.bytes.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = failure(Step::read, errno);
      result.bytes.clear();
      break;
    }
    result.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

FileError replace_file(const std::string& path, std::string_view bytes) {
  const std::string target = resolve_target(path);

  // An existing file we may not write stays as it is, as it would if it
  // were rewritten in place.
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return failure(Step::create, EISDIR);
    // O_NONBLOCK: a named pipe without a reader fails (ENXIO) at once
    // instead of waiting for one.
    const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return failure(Step::create, errno);
    // Only a regular file is replaced by another: renaming over a device or
    // a pipe would put a plain file in its place.
    if (!S_ISREG(existing.st_mode)) return write_special(probe, bytes);
    ::close(probe);
  }

  // A name of our own next to the target; O_EXCL makes a clash visible.
  static std::atomic<unsigned> counter{0};
  const std::string folder = folder_of(target);
  const std::string stem = folder + "." + target.substr(folder.size()) + ".tmp" +
                           std::to_string(::getpid()) + "_";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = stem + std::to_string(counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      // A writable file in a folder we may not create files in: rewriting
      // it in place is the only way to save at all.
      if (exists && (errno == EACCES || errno == EPERM)) return write_in_place(target, bytes);
      return failure(Step::create, errno);
    }
  }
  if (fd < 0) return failure(Step::create, EEXIST);

  const mode_t mode = existing.st_mode & 07777;
  if (const int error = write_flush_close(fd, bytes, exists ? &mode : nullptr); error != 0) {
    ::unlink(temp.c_str());
    return failure(Step::write, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failure(Step::create, error);
  }

  // Make the rename itself durable; a failure here changes nothing the
  // caller could act on.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tvk::platform
