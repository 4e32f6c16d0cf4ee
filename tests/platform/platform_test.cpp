// The operating-system layer, on the system it was built for: natively on
// Linux, and as a Windows program under Wine.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/host_version.h"
#include "platform/today.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace tvk::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using Step = FileError::Step;

#ifdef _WIN32
// FileError::code is compared against these: Win32 error numbers on Windows, errno values
// elsewhere.
constexpr int kMissingFolder = ERROR_PATH_NOT_FOUND;
constexpr int kAccessDenied = ERROR_ACCESS_DENIED;
#else
constexpr int kMissingFolder = ENOENT;
constexpr int kAccessDenied = EACCES;
#endif

// "Grüße Ω 日本" and "Prüfung €.ini" in UTF-8.
const std::string kFolderName = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
const std::string kFileName = "Pr\xC3\xBC" "fung \xE2\x82\xAC.ini";

// Counts the direct entries of a folder without recursing. The replace tests use it to show that
// no temporary file was left behind.
std::size_t entries(const fs::path& folder) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// With perm_options::replace exactly these bits are set: owner read, plus owner write unless
// read_only. All other permission bits are cleared.
void make_read_only(const std::string& path, bool read_only) {
  const fs::perms mode =
      read_only ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(path_from_utf8(path), mode, fs::perm_options::replace);
}

TEST(AtomicReplace, CreatesANewFileWithoutLeftovers) {
  TempDir folder;
  const std::string path = folder.file("new.ini");
  // The content holds a zero byte and a CRLF. It is built with an explicit length of 5 so the
  // string does not end at the zero, and it must come back byte for byte.
  const FileError error = replace_file(path, std::string("a\0b\r\n", 5));
  EXPECT_FALSE(error) << error.text;
  EXPECT_EQ(read_file(path), std::string("a\0b\r\n", 5));
  // Exactly one entry means only the target exists, with no temporary file from the write.
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(AtomicReplace, ReplacesAnExistingFileWhollyWithoutLeftovers) {
  TempDir folder;
  const std::string path = folder.file("TVK_Conf.ini");
  // The old 10000 bytes are far longer than the new content, so a leftover tail would show if the
  // file were overwritten in place rather than replaced whole.
  write_file(path, std::string(10000, 'x'));
  const FileError error = replace_file(path, "[Options]\r\nudp trace=1\r\n");
  EXPECT_FALSE(error) << error.text;
  EXPECT_EQ(read_file(path), "[Options]\r\nudp trace=1\r\n");
  EXPECT_EQ(entries(folder.path()), 1u);

  // And again over the file just written, now to nothing at all.
  EXPECT_FALSE(replace_file(path, ""));
  // Replacing with empty content leaves an empty file; the entry count shows that it still exists.
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(entries(folder.path()), 1u);
}

// Windows refuses to write a file with the read-only attribute to every
// user; POSIX permission bits do not stop root.
TEST(AtomicReplace, ReadOnlyFileIsRefusedAndKept) {
  TempDir folder;
  const std::string path = folder.file("ro.ini");
  write_file(path, "old content");
  make_read_only(path, true);
#ifndef _WIN32
  {
    // Opening for append checks whether the permission bits actually stop this user. If they do
    // not, the file is made writable again and the test is skipped.
    std::ofstream probe(path_from_utf8(path), std::ios::app);
    if (probe) {
      make_read_only(path, false);
      GTEST_SKIP() << "this user writes read-only files (root)";
    }
  }
#endif
  // The file is made writable again before any check runs, so TempDir can delete it even if an
  // expectation fails.
  const FileError error = replace_file(path, "new");
  make_read_only(path, false);
  // The refusal comes at the create step, with the access-denied code and the same text error_text
  // gives for that code. The old content is untouched.
  EXPECT_EQ(error.step, Step::create);
  EXPECT_EQ(error.code, kAccessDenied);
  EXPECT_EQ(error.text, error_text(kAccessDenied));
  EXPECT_EQ(read_file(path), "old content");
  EXPECT_EQ(entries(folder.path()), 1u);
}

// A folder at the target path also fails at create. Only a non-empty text is required, since the
// code varies by system; the folder and its contents stay.
TEST(AtomicReplace, FolderIsRefusedAndKept) {
  TempDir folder;
  const std::string path = folder.file("sub");
  ASSERT_TRUE(fs::create_directory(path_from_utf8(path)));
  write_file(folder.file("sub/inside"), "keep");
  const FileError error = replace_file(path, "data");
  EXPECT_EQ(error.step, Step::create);
  EXPECT_FALSE(error.text.empty());
  EXPECT_TRUE(fs::is_directory(path_from_utf8(path)));
  EXPECT_EQ(read_file(folder.file("sub/inside")), "keep");
  EXPECT_EQ(entries(folder.path()), 1u);
}

// The missing parent folder is not created. The error carries the system's code and text, and the
// temporary folder stays empty.
TEST(AtomicReplace, MissingFolderFailsAtCreateWithTheSystemText) {
  TempDir folder;
  const FileError error = replace_file(folder.file("no_such_folder/x.ini"), "data");
  EXPECT_EQ(error.step, Step::create);
  EXPECT_EQ(error.code, kMissingFolder);
  EXPECT_EQ(error.text, error_text(kMissingFolder));
  EXPECT_EQ(entries(folder.path()), 0u);
}

// Paths are UTF-8: the names on the disk are the characters meant, not the
// bytes taken in some other encoding.
TEST(AtomicReplace, NonAsciiPathsAreUtf8) {
  TempDir folder;
  const std::string sub = folder.file(kFolderName);
  ASSERT_TRUE(fs::create_directory(path_from_utf8(sub)));
  const std::string path = sub + "/" + kFileName;

  // The file is first created and then replaced inside a folder with a non-ASCII name, so both the
  // create path and the replace path are exercised.
  const FileError created = replace_file(path, "first");
  EXPECT_FALSE(created) << created.text;
  const FileError replaced = replace_file(path, "second");
  EXPECT_FALSE(replaced) << replaced.text;

  // platform::read_file is named in full because test::read_file is also in scope. It reports
  // found, error and bytes separately.
  const ReadResult read = platform::read_file(path);
  EXPECT_TRUE(read.found);
  EXPECT_FALSE(read.error) << read.error.text;
  EXPECT_EQ(read.bytes, "second");

  ASSERT_EQ(entries(path_from_utf8(sub)), 1u);
  // The single entry's name, converted back from the native path, must equal the UTF-8 text passed
  // in. On Windows the wide names are also compared, so the bytes were decoded as UTF-8.
  const fs::path on_disk = fs::directory_iterator(path_from_utf8(sub))->path();
  EXPECT_EQ(utf8_from_path(on_disk.filename()), kFileName);
  EXPECT_EQ(utf8_from_path(on_disk.parent_path().filename()), kFolderName);
#ifdef _WIN32
  EXPECT_EQ(on_disk.filename().wstring(), L"Pr\u00FCfung \u20AC.ini");
  EXPECT_EQ(on_disk.parent_path().filename().wstring(), L"Gr\u00FC\u00DFe \u03A9 \u65E5\u672C");
#endif
}

// A missing file and a file in a missing folder both read as not found, with no error and no
// bytes, so callers can treat absence as an ordinary case.
TEST(ReadFile, MissingFileOrFolderIsNotFoundAndNoError) {
  TempDir folder;
  for (const std::string& path : {folder.file("none.ini"), folder.file("none/x.ini")}) {
    const ReadResult read = platform::read_file(path);
    EXPECT_FALSE(read.found) << path;
    EXPECT_FALSE(read.error) << path << ": " << read.error.text;
    EXPECT_EQ(read.bytes, "") << path;
  }
}

TEST(ReadFile, LimitGivesTheHead) {
  TempDir folder;
  const std::string path = folder.file("image.bin");
  std::string bytes;
  // The bytes cycle through 0 to 250, so a head taken from the wrong offset would differ from the
  // expected substring.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i % 251);
  write_file(path, bytes);

  EXPECT_EQ(platform::read_file(path).bytes, bytes);
  // The limit caps the bytes read from the start. 5 and 4097 give exactly that many, and 20000
  // exceeds the file and gives all 10000. 0 gives none, yet the file is still found without error.
  EXPECT_EQ(platform::read_file(path, 5).bytes, bytes.substr(0, 5));
  EXPECT_EQ(platform::read_file(path, 4097).bytes, bytes.substr(0, 4097));
  EXPECT_EQ(platform::read_file(path, 20000).bytes, bytes);
  const ReadResult none = platform::read_file(path, 0);
  EXPECT_TRUE(none.found);
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.bytes, "");
}

// A folder exists, so found is true, but reading it is an error with a text, and bytes stay empty.
TEST(ReadFile, FolderIsFoundButUnreadable) {
  TempDir folder;
  const ReadResult read = platform::read_file(utf8_from_path(folder.path()));
  EXPECT_TRUE(read.found);
  EXPECT_TRUE(read.error);
  EXPECT_FALSE(read.error.text.empty());
  EXPECT_EQ(read.bytes, "");
}

// error_text must give non-empty text with no trailing CR or LF and without "Error ". Two
// different codes must give different texts.
TEST(ErrorText, IsTheSystemsOneLine) {
  for (const int code : {kMissingFolder, kAccessDenied}) {
    const std::string text = error_text(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
    EXPECT_EQ(text.find("Error "), std::string::npos) << "no text for " << code << ": " << text;
  }
  EXPECT_NE(error_text(kMissingFolder), error_text(kAccessDenied));
}

TEST(HostVersion, TheRunningSystemAnswers) {
  // On Windows the numeric fields are filled and the text fields stay empty. Elsewhere the system
  // name and release text are filled and major stays 0.
  const HostVersion host = query_host_version();
  ASSERT_TRUE(host.known);
#ifdef _WIN32
  EXPECT_TRUE(host.system_name.empty());
  EXPECT_TRUE(host.release.empty());
  EXPECT_EQ(host.platform_id, 2u);  // VER_PLATFORM_WIN32_NT
  EXPECT_GE(host.major, 5u);
  EXPECT_GT(host.build, 0u);
#else
  EXPECT_FALSE(host.system_name.empty());
  EXPECT_FALSE(host.release.empty());
  EXPECT_EQ(host.major, 0u);  // the release text carries the numbers
#endif
}

// The local date is within a day of the date in UTC (time zones reach from
// -12 to +14 hours), and its fields count from 1.
TEST(Today, IsTheLocalCalendarDate) {
  using namespace std::chrono;
  // The UTC date from the system clock is the reference. The local date must be a valid calendar
  // date no more than one day from it in either direction.
  const year_month_day utc{floor<days>(system_clock::now())};
  const Date local = today();
  ASSERT_GE(local.month, 1);
  ASSERT_LE(local.month, 12);
  ASSERT_GE(local.day, 1);
  ASSERT_LE(local.day, 31);
  // Building a year_month_day lets ok() reject impossible dates such as 31 April, which the range
  // checks above would let through.
  const year_month_day date{year{local.year}, month{static_cast<unsigned>(local.month)},
                            day{static_cast<unsigned>(local.day)}};
  ASSERT_TRUE(date.ok());
  const auto apart = sys_days(date) - sys_days(utc);
  EXPECT_LE(apart, days{1});
  EXPECT_GE(apart, days{-1});
}

TEST(Utf8Path, RoundTripsAndMeansUtf8) {
  // A drive-like prefix is plain text on POSIX. The round trip must be lossless, and filename must
  // split at the last '/'.
  const std::string text = "C:/Tools/" + kFolderName + "/" + kFileName;
  const fs::path path = path_from_utf8(text);
  EXPECT_EQ(utf8_from_path(path), text);
  EXPECT_EQ(utf8_from_path(path.filename()), kFileName);
  EXPECT_EQ(utf8_from_path(path_from_utf8("")), "");
#ifdef _WIN32
  EXPECT_EQ(path.filename().wstring(), L"Pr\u00FCfung \u20AC.ini");
#else
  // On POSIX the native string is the UTF-8 bytes unchanged.
  EXPECT_EQ(path.native(), text);  // the bytes as they are
#endif
}

#ifdef _WIN32

// Converts UTF-8 text to the wide form taken by the W-suffixed Win32 calls.
std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).wstring(); }

// Hidden and system are set on the target before it is replaced. Afterwards both are still set and
// read-only is not, so the attributes carried over. Normal attributes are restored at the end so
// the file can be deleted.
TEST(WindowsFiles, HiddenAndSystemAttributesAreKept) {
  TempDir folder;
  const std::string path = folder.file("desktop.ini");
  write_file(path, "old");
  ASSERT_TRUE(
      ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const FileError error = replace_file(path, "new");
  EXPECT_FALSE(error) << error.text;
  EXPECT_EQ(read_file(path), "new");
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(entries(folder.path()), 1u);
  ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file created from nothing carries none of these attributes, the temporary attribute included.
TEST(WindowsFiles, NewFileIsPlain) {
  TempDir folder;
  const std::string path = folder.file("plain.ini");
  ASSERT_FALSE(replace_file(path, "x"));
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY |
                          FILE_ATTRIBUTE_TEMPORARY),
            0u);
}

// A device is written to, not replaced: no temporary file appears next to
// it (here: in the current folder, where "NUL" is looked up).
TEST(WindowsFiles, DeviceIsWrittenInPlace) {
  TempDir folder;
  const fs::path before = fs::current_path();
  // The current folder is switched to the empty temp folder and is restored before any
  // expectation, so a failure cannot leave it changed.
  fs::current_path(folder.path());
  const FileError error = replace_file("NUL", "into nothing");
  const std::size_t left = entries(folder.path());
  fs::current_path(before);
  EXPECT_FALSE(error) << error.text;
  EXPECT_EQ(left, 0u);
}

TEST(WindowsFiles, PathThatIsNotUtf8IsRefused) {
  TempDir folder;
  // A lone 0xFF byte is not valid UTF-8. Conversion to a wide name fails at the create step before
  // anything is made, and reading the same path also reports an error.
  const std::string path = folder.file("bad") + "\xFF.ini";
  const FileError error = replace_file(path, "x");
  EXPECT_EQ(error.step, Step::create);
  EXPECT_EQ(error.code, ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(entries(folder.path()), 0u);
  const ReadResult read = platform::read_file(path);
  EXPECT_TRUE(read.error);
}

TEST(WindowsFiles, BackslashesAndSlashesAlike) {
  TempDir folder;
  ASSERT_TRUE(fs::create_directory(folder.path() / "sub"));
  // The path mixes a backslash and a slash. Both replacements must reach the same file and leave
  // no extra entry in either folder.
  const std::string path = utf8_from_path(folder.path()) + "\\sub/mixed.ini";
  EXPECT_FALSE(replace_file(path, "one"));
  EXPECT_FALSE(replace_file(path, "two"));
  EXPECT_EQ(read_file(folder.file("sub/mixed.ini")), "two");
  EXPECT_EQ(entries(folder.path() / "sub"), 1u);
  EXPECT_EQ(entries(folder.path()), 1u);
}

// Another program holds the file open and does not share writing: the
// file is refused before anything is written.
TEST(WindowsFiles, FileLockedByAnotherIsRefusedAndKept) {
  TempDir folder;
  const std::string path = folder.file("locked.ini");
  write_file(path, "old");
  // This handle shares reading only, so opening the file for writing fails with a sharing
  // violation. The handle is closed before the checks.
  const HANDLE other = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const FileError error = replace_file(path, "new");
  ::CloseHandle(other);
  EXPECT_EQ(error.step, Step::create);
  EXPECT_EQ(error.code, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(folder.path()), 1u);
}

// Another program shares writing but not deleting: the temporary file is
// written, the rename over the target fails, and the temporary file goes.
TEST(WindowsFiles, FailedRenameLeavesTargetAndNoTemporary) {
  TempDir folder;
  const std::string path = folder.file("held.ini");
  write_file(path, "old");
  // This handle shares reading and writing but not deleting. The step is still reported as create,
  // and the code only has to be non-zero. One entry shows the temporary file was removed.
  const HANDLE other =
      ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const FileError error = replace_file(path, "new");
  ::CloseHandle(other);
  EXPECT_EQ(error.step, Step::create);
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(folder.path()), 1u);
}

// A symbolic link stays a link; the file it points to is replaced.
TEST(WindowsFiles, SymbolicLinkIsFollowed) {
  TempDir folder;
  const std::string real = folder.file("real.ini");
  const std::string link = folder.file("link.ini");
  write_file(real, "old");
  // Windows lets only administrators, or anyone in developer mode, make
  // one; Wine 8 answers success without making it.
  const auto is_link = [&link] {
    const DWORD attributes = ::GetFileAttributesW(wide(link).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (!::CreateSymbolicLinkW(wide(link).c_str(), wide(real).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !is_link())
    GTEST_SKIP() << "this system makes no symbolic link here";
  const FileError error = replace_file(link, "new");
  EXPECT_FALSE(error) << error.text;
  EXPECT_EQ(read_file(real), "new");
  // After replacement the link is still a reparse point and both names read the new content. Two
  // entries mean no temporary file remains.
  EXPECT_TRUE(is_link());
  EXPECT_EQ(read_file(link), "new");
  EXPECT_EQ(entries(folder.path()), 2u);
}

#endif  // _WIN32

}  // namespace
}  // namespace tvk::platform
