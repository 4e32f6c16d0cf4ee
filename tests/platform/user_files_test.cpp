// The files and paths the user names: natively on Linux, and as a Windows
// program under Wine, where '\\' separates as well and names reach the
// wide-character API.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/user_files.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace tvk::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// "Gerät", "fw-ü.bin" and "Prüfung €.epb" in UTF-8.
const std::string kDevice = "Ger\xC3\xA4t";
const std::string kFirmware = "fw-\xC3\xBC.bin";
const std::string kImage = "Pr\xC3\xBC" "fung \xE2\x82\xAC.epb";

// Copies each char of the text into a byte vector, for comparison with UserFile::bytes.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

struct PathCase {
  std::string path;
  std::string folder;
  std::string base;
};

TEST(UserPaths, FolderAndBaseName) {
  // Trailing separators are dropped before splitting, so "a/b/" names b in a. Repeated separators
  // count as one. A root keeps its separator as the folder, and a bare name has an empty folder.
  // On Windows a drive prefix or a UNC share stays with the folder, and '/' and '\\' split alike.
  std::vector<PathCase> cases = {
      {"a/b/fw.bin", "a/b", "fw.bin"},
      {"fw.bin", "", "fw.bin"},
      {"./fw.bin", ".", "fw.bin"},
      {"/fw.bin", "/", "fw.bin"},
      {"/", "/", ""},
      {"", "", ""},
      {"a/b/", "a", "b"},
      {"a/b//", "a", "b"},
      {"a//b", "a", "b"},
      {"/home/" + kDevice + "/", "/home", kDevice},
      {kDevice + "/" + kFirmware, kDevice, kFirmware},
      {"/media/" + kDevice + "/" + kImage, "/media/" + kDevice, kImage},
#ifdef _WIN32
      // What the file dialogs return, and what a user types.
      {"C:\\Users\\" + kDevice + "\\" + kFirmware, "C:\\Users\\" + kDevice, kFirmware},
      {kDevice + "\\" + kFirmware, kDevice, kFirmware},
      {"C:/data\\" + kImage, "C:/data", kImage},
      {"C:\\data/" + kImage, "C:\\data", kImage},
      {"a\\b\\", "a", "b"},
      {"a\\\\b", "a", "b"},
      {"C:\\fw.bin", "C:\\", "fw.bin"},
      {"C:\\", "C:\\", ""},
      {"C:fw.bin", "C:", "fw.bin"},
      {"\\\\server\\share\\fw.bin", "\\\\server\\share", "fw.bin"},
#else
      // A backslash is part of a name here.
      {kDevice + "\\" + kFirmware, "", kDevice + "\\" + kFirmware},
      {"a/b\\", "a", "b\\"},
#endif
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
  }
}

TEST(UserPaths, JoinAddsASeparatorOnlyWhereNoneIs) {
  struct JoinCase {
    std::string folder;
    std::string name;
    std::string path;
  };
  // A '/' is added only when the folder is non-empty and does not already end in a separator. On
  // Windows a trailing '\\' counts as one; elsewhere it does not, which gives "a\\/".
  std::vector<JoinCase> cases = {
      {"a/b", kImage, "a/b/" + kImage},
      {"a/b/", kImage, "a/b/" + kImage},
      {"/", kImage, "/" + kImage},
      {"", kImage, kImage},
      {kDevice, kFirmware, kDevice + "/" + kFirmware},
#ifdef _WIN32
      {"C:\\" + kDevice + "\\", kFirmware, "C:\\" + kDevice + "\\" + kFirmware},
      {"C:\\" + kDevice, kFirmware, "C:\\" + kDevice + "/" + kFirmware},
#else
      {"a\\", kFirmware, "a\\/" + kFirmware},
#endif
  };
  for (const JoinCase& c : cases)
    EXPECT_EQ(join_path(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

// A non-ASCII name in a non-ASCII folder, reached through the folder's
// separator (native) and the joined one ('/'): on Windows both kinds in one
// path.
TEST(UserFiles, NonAsciiNamesAreRead) {
  TempDir temp;
  const std::string folder = temp.file(kDevice);
  ASSERT_TRUE(fs::create_directory(path_from_utf8(folder)));
  const std::string path = join_path(folder, kFirmware);
  // The content is built with length 9 so the zero byte is kept, and it must come back
  // untranslated.
  write_file(path, std::string("\x01\x00\xFFmarker", 9));

  // A limit of 3 gives exactly the first three bytes, with state read and an empty error.
  const UserFile head = read_file_head(path, 3);
  EXPECT_EQ(head.state, FileState::read) << head.error;
  EXPECT_EQ(head.error, "");
  EXPECT_EQ(head.bytes, bytes_of(std::string("\x01\x00\xFF", 3)));

  const UserFile whole = read_whole_file(path);
  EXPECT_EQ(whole.state, FileState::read) << whole.error;
  EXPECT_EQ(whole.bytes, bytes_of(std::string("\x01\x00\xFFmarker", 9)));

  // Taken apart and put together again, the path names the same file.
  EXPECT_EQ(base_name(path), kFirmware);
  // Splitting the path and joining it again must name the same file.
  EXPECT_EQ(read_whole_file(join_path(folder_of(path), base_name(path))).bytes, whole.bytes);
  EXPECT_EQ(read_file_head(path, 1000).bytes, whole.bytes) << "a shorter file gives all it has";
}

TEST(UserFiles, EmptyFileIsReadAsNothing) {
  TempDir temp;
  const std::string path = temp.file(kImage);
  write_file(path, "");
  // An empty file is read successfully with no bytes rather than being treated as missing.
  const UserFile file = read_whole_file(path);
  EXPECT_EQ(file.state, FileState::read) << file.error;
  EXPECT_TRUE(file.bytes.empty());
}

TEST(UserFiles, MissingFileOrFolderIsMissing) {
  TempDir temp;
  for (const std::string& path : {temp.file(kFirmware), join_path(temp.file(kDevice), kFirmware)}) {
    // A missing file and a file in a missing folder are both in state missing, and the message
    // repeats the path exactly as given.
    const UserFile file = read_file_head(path, 10);
    EXPECT_EQ(file.state, FileState::missing) << path;
    EXPECT_EQ(file.error, "Cannot open file " + path + ": no such file");
    EXPECT_TRUE(file.bytes.empty());
  }
}

TEST(UserFiles, FolderIsUnreadableAndNotAFile) {
  TempDir temp;
  const std::string folder = temp.file(kDevice);
  ASSERT_TRUE(fs::create_directory(path_from_utf8(folder)));
  for (const std::string& path : {folder, folder + "/"}) {
    // A folder, with or without a trailing slash, is unreadable with the "not a file" message,
    // which keeps the path as given.
    const UserFile file = read_whole_file(path);
    EXPECT_EQ(file.state, FileState::unreadable) << path;
    EXPECT_EQ(file.error, "Cannot read " + path + ": not a file");
    EXPECT_TRUE(file.bytes.empty());
  }
}

#ifdef _WIN32
// Opened by another program that shares nothing.
TEST(UserFiles, LockedFileIsUnreadableWithTheSystemsReason) {
  TempDir temp;
  const std::string path = temp.file(kFirmware);
  write_file(path, "locked");
  // Share mode 0 shares nothing, so opening for read fails. The system's reason is not fixed, so
  // only the prefix and the presence of more text are checked.
  const HANDLE lock = ::CreateFileW(path_from_utf8(path).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const UserFile file = read_file_head(path, 10);
  ::CloseHandle(lock);
  EXPECT_EQ(file.state, FileState::unreadable);
  const std::string start = "Cannot open file " + path + ": ";
  EXPECT_EQ(file.error.rfind(start, 0), 0u) << file.error;
  EXPECT_GT(file.error.size(), start.size()) << "the system's reason follows";
  EXPECT_TRUE(file.bytes.empty());
}
#else
// Reading a pipe would wait for a writer: it is refused without opening it.
TEST(UserFiles, NamedPipeIsNotAFile) {
  TempDir temp;
  const std::string path = temp.file(kFirmware);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The FIFO is refused with the same "not a file" message as a folder.
  const UserFile file = read_file_head(path, 10);
  EXPECT_EQ(file.state, FileState::unreadable);
  EXPECT_EQ(file.error, "Cannot read " + path + ": not a file");
}

TEST(UserFiles, FileWithoutReadPermissionIsUnreadableWithTheSystemsReason) {
  TempDir temp;
  const std::string path = temp.file(kFirmware);
  write_file(path, "secret");
  // Mode 0 removes every permission. access checks whether that really stops this user; if not,
  // the test skips. The expected reason is the system's text for EACCES.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads any file (root)";
  const UserFile file = read_file_head(path, 10);
  EXPECT_EQ(file.state, FileState::unreadable);
  EXPECT_EQ(file.error, "Cannot open file " + path + ": Permission denied");
  EXPECT_TRUE(file.bytes.empty());
}
#endif

}  // namespace
}  // namespace tvk::platform
