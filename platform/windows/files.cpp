// Files on Windows: the wide-character file API, FlushFileBuffers and
// MoveFileExW. Paths arrive as UTF-8 and are converted to UTF-16.
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/wide_text.h"

namespace tvk::platform {
namespace {

using Step = FileError::Step;
using windows::to_utf8;
using windows::to_wide;

FileError failure(Step step, DWORD code) {
  return FileError{step, static_cast<int>(code), error_text(static_cast<int>(code))};
}

// Closes the handle when it goes out of scope, unless released.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void reset(HANDLE h) {
    close();
    h_ = h;
  }
  // The error of CloseHandle, 0 when it closed (or there was nothing).
  DWORD close() {
    DWORD error = 0;
    if (valid() && !::CloseHandle(h_)) error = ::GetLastError();
    h_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder part of a path, with its trailing separator; empty for a bare
// name. Windows takes '/' and '\\' alike; "C:name" is relative to the
// current folder of drive C.
std::wstring folder_of(const std::wstring& path) {
  const auto sep = path.find_last_of(L"\\/");
  if (sep != std::wstring::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return {};
}

// Follows a symbolic link so that the file it points to is replaced rather
// than the link itself. Anything that cannot be resolved keeps the path.
std::wstring resolve_target(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return path;
  Handle file(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring resolved(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(file.get(), resolved.data(),
                                                static_cast<DWORD>(resolved.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < resolved.size()) {
      resolved.resize(n);
      return resolved;
    }
    resolved.resize(n);  // n counts the terminating zero when the buffer is too small
  }
  return path;
}

// Writes all bytes; 0 on success, else the error.
DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk =
        bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

enum class Kind { disk, special };

// Writes the bytes, flushes them to the disk and closes the file; 0 on
// success, else the error of the first failure. A device or a pipe has
// nothing on a disk to flush.
DWORD write_flush_close(Handle& file, std::string_view bytes, Kind kind) {
  DWORD error = write_all(file.get(), bytes);
  if (error == 0 && kind == Kind::disk && !::FlushFileBuffers(file.get()))
    error = ::GetLastError();
  const DWORD closed = file.close();
  return error != 0 ? error : closed;
}

FileError write_in_place(const std::wstring& target, std::string_view bytes) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure(Step::create, ::GetLastError());
  const DWORD error = write_flush_close(file, bytes, Kind::disk);
  return error == 0 ? FileError{} : failure(Step::write, error);
}

// The attributes a replacing file takes over. Read-only never gets here (a
// read-only file is refused); "archive" stays set, as on any changed file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

std::string error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "Error " + std::to_string(static_cast<DWORD>(code));
  return to_utf8(text);
}

ReadResult read_file(const std::string& path, std::size_t limit) {
  ReadResult result;
  std::wstring wide;
  if (!to_wide(path, wide)) {
    result.found = true;
    result.error = failure(Step::open, ERROR_NO_UNICODE_TRANSLATION);
    return result;
  }
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD cause = ::GetLastError();
    if (cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND) {
      result.found = true;
      result.error = failure(Step::open, cause);
    }
    return result;
  }
  result.found = true;
  char chunk[4096];
  while (result.bytes.size() < limit) {
    const std::size_t left = limit - result.bytes.size();
    const DWORD want = left < sizeof chunk ? static_cast<DWORD>(left) : DWORD{sizeof chunk};
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, want, &got, nullptr)) {
      const DWORD cause = ::GetLastError();
      if (cause == ERROR_BROKEN_PIPE || cause == ERROR_HANDLE_EOF) break;  // the end of a pipe
      result.error = failure(Step::read, cause);
      result.bytes.clear();
      break;
    }
    if (got == 0) break;
    result.bytes.append(chunk, got);
  }
  return result;
}

FileError replace_file(const std::string& path, std::string_view bytes) {
  std::wstring wide;
  if (!to_wide(path, wide)) return failure(Step::create, ERROR_NO_UNICODE_TRANSLATION);
  const std::wstring target = resolve_target(wide);

  // An existing file we may not write stays as it is, as it would if it
  // were rewritten in place. Opening a folder or a read-only file for
  // writing fails (access denied); the read-only attribute is checked
  // first, as Wine running as root would let the open pass.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return failure(Step::create, ERROR_ACCESS_DENIED);
  bool exists = false;
  DWORD kept_attributes = 0;
  {
    Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) {
      // A missing folder shows when the temporary file is made.
      const DWORD cause = ::GetLastError();
      if (cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND)
        return failure(Step::create, cause);
    } else {
      exists = true;
      if (::GetFileType(probe.get()) != FILE_TYPE_DISK) {
        // A device or a pipe: it is written to, through the open handle.
        const DWORD error = write_flush_close(probe, bytes, Kind::special);
        return error == 0 ? FileError{} : failure(Step::write, error);
      }
      BY_HANDLE_FILE_INFORMATION info {};
      if (::GetFileInformationByHandle(probe.get(), &info))
        kept_attributes = info.dwFileAttributes & kKeptAttributes;
    }
  }

  // A name of our own next to the target; CREATE_NEW makes a clash visible.
  static std::atomic<unsigned> counter{0};
  const std::wstring folder = folder_of(target);
  const std::wstring stem = folder + L"." + target.substr(folder.size()) + L".tmp" +
                            std::to_wstring(::GetCurrentProcessId()) + L"_";
  std::wstring temp;
  Handle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = stem + std::to_wstring(counter.fetch_add(1));
    const HANDLE made = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD cause = made == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    file.reset(made);
    if (file.valid()) break;
    if (cause == ERROR_FILE_EXISTS || cause == ERROR_ALREADY_EXISTS) continue;
    // A writable file in a folder we may not create files in: rewriting it
    // in place is the only way to save at all.
    if (exists && cause == ERROR_ACCESS_DENIED) return write_in_place(target, bytes);
    return failure(Step::create, cause);
  }
  if (!file.valid()) return failure(Step::create, ERROR_FILE_EXISTS);

  DWORD error = write_flush_close(file, bytes, Kind::disk);
  if (error == 0 && kept_attributes != 0 &&
      !::SetFileAttributesW(temp.c_str(), kept_attributes | FILE_ATTRIBUTE_ARCHIVE))
    error = ::GetLastError();
  if (error != 0) {
    ::DeleteFileW(temp.c_str());
    return failure(Step::write, error);
  }
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD cause = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return failure(Step::create, cause);
  }
  return {};
}

}  // namespace tvk::platform
