/*
 * Exercises write_file_atomically and save_log_lines against real files, each test in a fresh
 * temporary folder, and checks both the bytes left on disk and the exact text returned. An empty
 * returned string means success. A failure reads "Cannot create file <path>: <system text>" or
 * "Cannot write file <path>: <system text>", depending on the step that failed. Most tests also
 * count the folder's entries afterwards, so any temporary file left behind shows up as an extra
 * entry. The POSIX-only cases use mode bits, named pipes, device nodes and a file-size limit, and
 * skip themselves on Windows.
 */
#include "app/shell/atomic_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/log_file.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "tests/shell/temp_folder.h"
#include "tests/support/file_size_limit.h"

namespace tvk {
namespace {

#ifndef _WIN32
using test::FileSizeLimit;
#endif

using shell_test::read_bytes;
using shell_test::TempFolder;
using shell_test::write_bytes;

using shell_test::kAccessDeniedError;
using shell_test::kMissingFolderError;

// Builds expected messages from platform::error_text for an error number, so they follow the
// wording of the running system instead of being hard-coded.
std::string system_text(int error) { return platform::error_text(error); }

TEST(AtomicFile, CreatesNewFileWithoutLeftovers) {
  TempFolder folder;
  const std::string path = folder.file("new.txt");
  // The explicit length of 3 keeps the zero byte, which a plain C string would stop at; the write
  // must carry it through unchanged.
  ASSERT_EQ(write_file_atomically(path, std::string("a\0b", 3)), "");
  EXPECT_EQ(read_bytes(path), std::string("a\0b", 3));
  // One entry means only the target exists: no temporary file stayed behind.
  EXPECT_EQ(folder.entry_count(), 1u);
}

TEST(AtomicFile, ReplacesLongerContentAndKeepsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on Windows; the attributes kept there are tested in "
                  "tests/platform";
#else
  TempFolder folder;
  const std::string path = folder.file("old.txt");
  // The 10000 old bytes are replaced by 5, so any tail of the old content left in the file would
  // show in the read below.
  write_bytes(path, std::string(10000, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(write_file_atomically(path, "short"), "");
  EXPECT_EQ(read_bytes(path), "short");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 07777 compares the permission bits plus setuid, setgid and sticky, and ignores
  // the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.entry_count(), 1u);
#endif
}

TEST(AtomicFile, WritesThroughSymbolicLink) {
  TempFolder folder;
  const std::string real = folder.file("real.ini");
  const std::string link = folder.file("link.ini");
  write_bytes(real, "old");
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing, which lets the test skip
  // instead of abort.
  std::filesystem::create_symlink(platform::path_from_utf8(real), platform::path_from_utf8(link),
                                  ec);
  // Windows lets only administrators, or anyone in developer mode, make one.
  if (ec) GTEST_SKIP() << "cannot make a symbolic link here: " << ec.message();
  ASSERT_EQ(write_file_atomically(link, "new"), "");
  // The link must still be a link afterwards: the new content reaches its target, and no plain
  // file is put in the link's place.
  EXPECT_TRUE(std::filesystem::is_symlink(platform::path_from_utf8(link)));
  EXPECT_EQ(read_bytes(real), "new");
  EXPECT_EQ(read_bytes(link), "new");
  // Two entries are expected, the target and the link, with no temporary file beside them.
  EXPECT_EQ(folder.entry_count(), 2u);
}

TEST(AtomicFile, MissingFolderFailsWithSystemText) {
  TempFolder folder;
  const std::string path = folder.file("no_such_folder/x.txt");
  // A missing parent folder fails at the create step, and the message carries the system text for
  // that error.
  EXPECT_EQ(write_file_atomically(path, "data"),
            "Cannot create file " + path + ": " + system_text(kMissingFolderError));
}

TEST(AtomicFile, FolderAsTargetFailsAndStays) {
  TempFolder folder;
  const std::string path = folder.file("sub");
  ASSERT_TRUE(shell_test::make_folder(path));
  write_bytes(path + "/inside", "keep");
  // Only that some error comes back is required here; its wording is not fixed.
  EXPECT_NE(write_file_atomically(path, "data"), "");
  EXPECT_EQ(read_bytes(path + "/inside"), "keep");
  // The folder, not a replacement file, stays the single entry, and its content survives.
  EXPECT_EQ(folder.entry_count(), 1u);
}

TEST(AtomicFile, ReadOnlyFolderRewritesAWritableFileInPlaceAndRefusesNewOnes) {
  TempFolder folder;
  // Skipped where the helper finds that mode bits in this folder are not enforced.
  if (!shell_test::permissions_apply(folder)) GTEST_SKIP() << "permission bits do not apply";
  const std::string dir = folder.file("ro");
  ASSERT_TRUE(shell_test::make_folder(dir));
  const std::string path = dir + "/log.txt";
  write_bytes(path, "old content, longer than the new");
  // With only read and execute rights, nothing new can be created in dir, so no temporary file can
  // be placed next to the target.
  ASSERT_TRUE(shell_test::set_mode(dir, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::owner_exec));
  // The file itself is still writable, so it is rewritten in place; the shorter new content shows
  // the old tail was cut off.
  EXPECT_EQ(write_file_atomically(path, "new"), "");
  EXPECT_EQ(read_bytes(path), "new");

  const std::string fresh = dir + "/fresh.txt";
  // A file that does not exist yet cannot be made at all, so the error comes from the create step
  // with the access-denied text.
  EXPECT_EQ(write_file_atomically(fresh, "new"),
            "Cannot create file " + fresh + ": " + system_text(kAccessDeniedError));
}

TEST(AtomicFile, ReadOnlyFileIsNotReplaced) {
  TempFolder folder;
  if (!shell_test::read_only_files_apply(folder)) GTEST_SKIP() << "permission bits do not apply";
  const std::string path = folder.file("ro.txt");
  write_bytes(path, "old content");
  ASSERT_TRUE(shell_test::set_mode(path, std::filesystem::perms::owner_read));
  // The file's own read-only mode refuses the save even though the folder is writable, and the
  // message names the create step.
  EXPECT_EQ(write_file_atomically(path, "new"),
            "Cannot create file " + path + ": " + system_text(kAccessDeniedError));
  EXPECT_EQ(read_bytes(path), "old content");
  EXPECT_EQ(folder.entry_count(), 1u);
}

// Saving over something that is not a regular file (a named pipe, a device
// node, a link to one) writes to it and leaves it what it was: a rename
// would put a plain file in its place, and as root "--settings /dev/null"
// would have replaced /dev/null. The nodes live in the test's own folder.
TEST(AtomicFile, SpecialFilesAndLinksToThemAreWrittenToNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX named pipes and device nodes";
#else
  struct Case {
    const char* what;
    bool link;      // saved through a symbolic link to the node
    bool device;    // a character device like /dev/null, else a named pipe
  };
  const Case cases[] = {{"named pipe", false, false},
                        {"link to a named pipe", true, false},
                        {"device node", false, true},
                        {"link to a device node", true, true}};
  // Each case gets its own TempFolder, so the nodes and links of one case never meet the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string node = folder.file("node");
    // Where mknod fails, the device cases are passed over with continue, so a run without those
    // rights checks only the named pipes.
    if (c.device) {
      // The numbers of /dev/null; making a node needs root.
      if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) continue;
    } else {
      ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    }
    const std::string path = c.link ? folder.file("link") : node;
    if (c.link) {
      ASSERT_EQ(::symlink(node.c_str(), path.c_str()), 0);
    }
    // The pipe's read end is opened before the save, because opening a named pipe for writing with
    // no reader blocks or fails; O_NONBLOCK keeps this open from waiting for a writer. Device
    // cases need no reader and use -1.
    const int reader = c.device ? -1 : ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    // The save goes through path, which is the link in the link cases, so it must follow the link
    // to reach the node.
    const std::string error = save_log_lines(path, {"line one", "line two"});
    if (!c.device) {
      ASSERT_GE(reader, 0);
      char buffer[64] = {};
      // A single nonblocking read after the save returns what was written into the pipe; 64 bytes
      // covers the 20 expected bytes.
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      ::close(reader);
      EXPECT_EQ(error, "");
      // A failed or empty read (n of -1 or 0) compares as an empty string, instead of building a
      // string from a negative length.
      EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0u), "line one\r\nline two\r\n");
    }
    // A device on a file system mounted without device access cannot be
    // opened; then the save fails, and still nothing is replaced.
    struct stat st {};
    // lstat does not follow links, so it reports the node's own type, which must still be a
    // character device or a pipe and not a regular file.
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(c.device ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
    if (c.link) {
      // The second lstat, on the saved path, checks that the link itself was not swapped for a
      // file.
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(folder.entry_count(), c.link ? 2u : 1u) << "no temporary file may stay behind";
  }
#endif
}


TEST(AtomicFile, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit on Windows to make a write fail half-way";
#else
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path, "[Options]\r\nudp trace=1\r\n");
  std::string error;
  {
    // The file-size limit lasts only for this block, so the reads and counts after it run without
    // it; 100000 bytes cannot fit under 4096.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    error = write_file_atomically(path, std::string(100000, 'z'));
  }
  // Going past the limit makes the write fail with EFBIG, and that is reported as a write-step
  // error, not a create-step one.
  EXPECT_EQ(error, "Cannot write file " + path + ": " + system_text(EFBIG));
  EXPECT_EQ(read_bytes(path), "[Options]\r\nudp trace=1\r\n");
  EXPECT_EQ(folder.entry_count(), 1u);
#endif
}

TEST(LogFile, LinesEndInCrLfByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string bytes;
  };
  // Every line, empty ones included, gets CR LF appended, and bytes pass through unchanged:
  // trailing blanks, bytes above 0x7F and a zero byte all survive. No lines at all give an empty
  // file.
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"one", {"Host OS: Linux Version 6.1, Build 0"}, "Host OS: Linux Version 6.1, Build 0\r\n"},
      {"empty lines kept", {"", "a", ""}, "\r\na\r\n\r\n"},
      {"trailing blanks and high bytes", {"-- RX Time(1) ", "\xE4\xF6\xFC\x01"},
       "-- RX Time(1) \r\n\xE4\xF6\xFC\x01\r\n"},
      {"embedded zero", {std::string("a\0b", 3)}, std::string("a\0b\r\n", 5)},
  };
  TempFolder folder;
  const std::string path = folder.file("logfile.txt");
  // The cases run one after another over this same file, so each save must leave exactly its own
  // bytes and nothing of the 5000-byte start or the case before.
  write_bytes(path, std::string(5000, '#'));  // earlier, longer content
  for (const Case& c : cases) {
    ASSERT_EQ(save_log_lines(path, c.lines), "") << c.name;
    EXPECT_EQ(read_bytes(path), c.bytes) << c.name;
  }
  EXPECT_EQ(folder.entry_count(), 1u);
}

TEST(LogFile, FailureReportsSystemTextAndKeepsFile) {
  TempFolder folder;
  const std::string missing = folder.file("gone/logfile.txt");
  // The missing-folder check runs on every platform, before the POSIX-only part below.
  EXPECT_EQ(save_log_lines(missing, {"x"}),
            "Cannot create file " + missing + ": " + system_text(kMissingFolderError));

#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit on Windows to make a write fail half-way";
#else
  const std::string path = folder.file("logfile.txt");
  write_bytes(path, "previous\r\n");
  std::string error;
  {
    FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    // 1000 lines of 80 bytes plus CR LF make 82000 bytes, far above the 1024-byte limit, so the
    // write fails partway.
    error = save_log_lines(path, std::vector<std::string>(1000, std::string(80, 'x')));
  }
  EXPECT_EQ(error, "Cannot write file " + path + ": " + system_text(EFBIG));
  EXPECT_EQ(read_bytes(path), "previous\r\n");
#endif
}

}  // namespace
}  // namespace tvk
