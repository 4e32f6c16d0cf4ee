// Where a window program keeps its settings file: next to the program in a
// build folder or a portable copy, in the user's configuration folder when
// installed.

#include "app/launch/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/app_settings.h"
#include "tests/support/temp_dir.h"

namespace tvk {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Builds the facts for a program in the given folder that looks installed: the folder is
// read-only, no settings file sits next to the program, and both XDG_CONFIG_HOME and HOME are
// absolute, so each test changes only the facts it is about.
SettingsLocationFacts installed(const std::string& dir) {
  SettingsLocationFacts f;
  f.program_dir = dir;
  f.program_name = "TVK_Conf";
  f.xdg_config_home = "/home/ann/.cfg";
  f.home = "/home/ann";
  f.program_dir_writable = false;
  f.next_to_program_exists = false;
  return f;
}

// Paths are judged after normalisation: "/usr/./bin" and "/opt/../usr/bin" both reduce to
// /usr/bin, and a trailing slash makes no difference.
TEST(SystemProgramFolder, UsrAndEverythingUnderItBinAndSbin) {
  for (const char* dir : {"/usr/bin", "/usr/bin/", "/usr/local/bin", "/usr/games", "/usr",
                          "/usr/lib/tvk", "/bin", "/sbin", "/usr/./bin", "/opt/../usr/bin"})
    EXPECT_TRUE(is_system_program_folder(dir)) << dir;
}

// These do not count: names that merely start with usr or bin ("/usrx", "/binaries"), a usr folder
// nested deeper ("/tmp/x/usr/bin"), the root, empty or relative paths, and a path whose ".." leads
// out of /usr.
TEST(SystemProgramFolder, BuildFoldersAndOtherPlacesAreNot) {
  for (const char* dir : {"/home/ann/tvk/build/app/gui", "/opt/tvk/bin", "/tmp/x/usr/bin",
                          "/usrx/bin", "/binaries", "/", "", "usr/bin", "build/app/gui",
                          "/usr/../home/ann"})
    EXPECT_FALSE(is_system_program_folder(dir)) << dir;
}

// The folder is the tvk subfolder of XDG_CONFIG_HOME, or of HOME's .config when XDG_CONFIG_HOME is
// empty. A trailing slash on either is dropped, so HOME "/" gives "/.config/tvk" with no doubled
// slash.
TEST(UserSettingsFolder, XdgConfigHomeFirstThenHome) {
  EXPECT_EQ(user_settings_folder("/home/ann/.cfg", "/home/ann"), "/home/ann/.cfg/tvk");
  EXPECT_EQ(user_settings_folder("/home/ann/.cfg/", "/home/ann"), "/home/ann/.cfg/tvk");
  EXPECT_EQ(user_settings_folder("", "/home/ann"), "/home/ann/.config/tvk");
  EXPECT_EQ(user_settings_folder("", "/home/ann/"), "/home/ann/.config/tvk");
  EXPECT_EQ(user_settings_folder("", "/"), "/.config/tvk");
}

// A relative XDG_CONFIG_HOME is passed over in favour of HOME. When HOME is relative or empty as
// well, the empty string means there is no user folder.
TEST(UserSettingsFolder, RelativeValuesAreIgnored) {
  EXPECT_EQ(user_settings_folder("cfg", "/home/ann"), "/home/ann/.config/tvk");
  EXPECT_EQ(user_settings_folder("cfg", "ann"), "");
  EXPECT_EQ(user_settings_folder("", ""), "");
}

TEST(ChooseSettingsPath, InstalledProgramUsesTheUserConfigurationFolder) {
  // The file name is the program name plus ".ini", placed inside the user folder.
  EXPECT_EQ(choose_settings_path(installed("/usr/bin")), "/home/ann/.cfg/tvk/TVK_Conf.ini");
  auto no_xdg = installed("/usr/bin");
  no_xdg.xdg_config_home.clear();
  EXPECT_EQ(choose_settings_path(no_xdg), "/home/ann/.config/tvk/TVK_Conf.ini");
}

TEST(ChooseSettingsPath, InstalledProgramIgnoresWritableFolderAndFileNextToIt) {
  // root runs /usr/bin/TVK_Conf: the folder is writable, and a stray file
  // there is not the user's settings either.
  auto f = installed("/usr/local/bin");
  f.program_dir_writable = true;
  f.next_to_program_exists = true;
  EXPECT_EQ(choose_settings_path(f), "/home/ann/.cfg/tvk/TVK_Conf.ini");
}

TEST(ChooseSettingsPath, EachWindowProgramHasItsOwnFile) {
  auto f = installed("/usr/bin");
  f.program_name = "YOQ_Conf";
  EXPECT_EQ(choose_settings_path(f), "/home/ann/.cfg/tvk/YOQ_Conf.ini");
}

// A writable folder outside the system folders keeps the file beside the program, whether or not
// the file exists yet.
TEST(ChooseSettingsPath, BuildFolderKeepsTheFileNextToTheProgram) {
  auto f = installed("/home/ann/tvk/build/app/gui");
  f.program_dir_writable = true;
  EXPECT_EQ(choose_settings_path(f), "/home/ann/tvk/build/app/gui/TVK_Conf.ini");
  f.next_to_program_exists = true;
  EXPECT_EQ(choose_settings_path(f), "/home/ann/tvk/build/app/gui/TVK_Conf.ini");
}

// An existing file in a read-only folder outside the system folders is still used, so a copy on
// read-only media keeps its settings.
TEST(ChooseSettingsPath, ExistingFileInReadOnlyFolderStaysInUse) {
  auto f = installed("/opt/tvk");
  f.next_to_program_exists = true;
  EXPECT_EQ(choose_settings_path(f), "/opt/tvk/TVK_Conf.ini");
}

TEST(ChooseSettingsPath, ReadOnlyFolderWithoutFileUsesTheUserConfigurationFolder) {
  EXPECT_EQ(choose_settings_path(installed("/opt/tvk")), "/home/ann/.cfg/tvk/TVK_Conf.ini");
}

// When no user folder can be derived, the path next to the program is the only answer left, even
// for /usr/bin.
TEST(ChooseSettingsPath, WithoutUsableEnvironmentTheFileNextToTheProgramIsLeft) {
  auto f = installed("/usr/bin");
  f.xdg_config_home.clear();
  f.home.clear();
  EXPECT_EQ(choose_settings_path(f), "/usr/bin/TVK_Conf.ini");
  f.home = "relative/home";
  EXPECT_EQ(choose_settings_path(f), "/usr/bin/TVK_Conf.ini");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // getenv's result is copied into a std::string before setenv runs, so the old value is held in
  // this object's own storage. An unset variable leaves old_ empty, and the destructor then unsets
  // the variable again.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the caller's string must outlive this object; the tests pass
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Members are built in declaration order, so the temporary folder exists before HOME is pointed
// into it. Destruction runs in reverse, restoring the environment before the folder is removed.
class SettingsLocationOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    fs::create_directories(folder.path() / "build");
    fs::create_directories(folder.path() / "home");
  }
  std::string program() const { return folder.file("build/TVK_Conf"); }

  TempDir folder;
  // XDG_CONFIG_HOME is unset so that the tests see the fallback to HOME/.config.
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv home{"HOME", folder.file("home")};
};

TEST_F(SettingsLocationOnDisk, WritableProgramFolderKeepsTheFileNextToIt) {
  // The temporary build folder is writable and not a system folder, so the file goes beside the
  // program even though it does not exist.
  EXPECT_EQ(settings_location_for(program()), folder.file("build/TVK_Conf.ini"));
}

TEST_F(SettingsLocationOnDisk, ReadsTheEnvironment) {
  // A program under /usr: the user's folder, from XDG_CONFIG_HOME or HOME.
  EXPECT_EQ(settings_location_for("/usr/bin/TVK_Conf"),
            folder.file("home") + "/.config/tvk/TVK_Conf.ini");
  // This inner ScopedEnv is destroyed first and puts back the unset state; the fixture's xdg
  // member later restores the value from before the test.
  ScopedEnv xdg_set("XDG_CONFIG_HOME", folder.file("cfg"));
  EXPECT_EQ(settings_location_for("/usr/bin/TVK_Conf"), folder.file("cfg") + "/tvk/TVK_Conf.ini");
}

// The ".bin" extension is removed before ".ini" is added, so both program names map to the same
// settings file.
TEST_F(SettingsLocationOnDisk, ProgramNameLosesItsExtension) {
  EXPECT_EQ(settings_location_for("/usr/bin/TVK_Conf.bin"),
            folder.file("home") + "/.config/tvk/TVK_Conf.ini");
}

TEST_F(SettingsLocationOnDisk, ReadOnlyFolderWithAndWithoutAFile) {
  const fs::path ro = folder.path() / "ro";
  fs::create_directories(ro);
  const std::string ro_program = (ro / "TVK_Conf").string();
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  // access checks whether mode 0555 really blocks writing for this user. The folder is made
  // writable again before any skip so that TempDir can remove it.
  const bool permissions_apply = ::access(ro.c_str(), W_OK) != 0;
  ASSERT_EQ(::chmod(ro.c_str(), 0755), 0);
  if (!permissions_apply) GTEST_SKIP() << "permission bits do not stop this user (root)";

  // With the folder read-only and no file in it, the user folder wins. The folder is made writable
  // only long enough to write the file, and is writable again at the end so it can be cleaned up;
  // once the file exists, it is kept.
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  EXPECT_EQ(settings_location_for(ro_program), folder.file("home") + "/.config/tvk/TVK_Conf.ini");
  ASSERT_EQ(::chmod(ro.c_str(), 0755), 0);
  write_file((ro / "TVK_Conf.ini").string(), "[Options]\r\n");
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  EXPECT_EQ(settings_location_for(ro_program), (ro / "TVK_Conf.ini").string());
  ASSERT_EQ(::chmod(ro.c_str(), 0755), 0);
}

TEST_F(SettingsLocationOnDisk, UserFolderThatDoesNotExistYetIsCreatedWhenSaving) {
  // The user folder under the temporary HOME does not exist yet, so save_settings has to create
  // the missing folders itself.
  const std::string path = settings_location_for("/usr/bin/TVK_Conf");
  ASSERT_FALSE(fs::exists(fs::path(path).parent_path()));
  // An empty string means success. The file has CRLF line ends and two sections, and loading it
  // back gives the saved values.
  ASSERT_EQ(save_settings(path, true, 120, 2500), "");
  EXPECT_EQ(read_file(path),
            "[Options]\r\nudp trace=1\r\nflash page interval=120\r\n[Timeouts]\r\nsearch "
            "idle=2500\r\n");
  const AppSettings back = load_settings(path);
  EXPECT_TRUE(back.udp_trace);
  EXPECT_EQ(back.search_idle_ms, 2500u);
}

}  // namespace
}  // namespace tvk
