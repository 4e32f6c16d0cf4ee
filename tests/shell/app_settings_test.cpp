/*
 * Tests the settings layer. read_settings turns a parsed INI into AppSettings, starting from fixed
 * defaults, and load_settings does the same from a path, giving defaults when the file is missing.
 * Each key counts only in its own section, and a value that does not parse or is out of range
 * leaves the default. save_settings rewrites just udp trace and flash page interval under
 * [Options] and search idle under [Timeouts]; it keeps every other line, comment and the file's
 * line ending, and appends missing keys and sections. settings_path_for derives the settings
 * file's path from the program's path.
 */
#include "app/shell/app_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "tests/shell/temp_folder.h"

namespace tvk {
namespace {

using shell_test::read_bytes;
using shell_test::TempFolder;
using shell_test::write_bytes;

// The table is indexed by code 0 to 15. Entries 0, 11 and 12 are 0 by default, and no key can
// change them.
constexpr std::array<std::uint32_t, 16> kExpectedDefaultTimeouts = {
    0, 1000, 1000, 3000, 2000, 30000, 1000, 1000, 1000, 1000, 1000, 0, 0, 1000, 1000, 1000};

void expect_defaults(const AppSettings& s) {
  EXPECT_FALSE(s.udp_trace);
  EXPECT_EQ(s.feature_mask, 0u);
  EXPECT_EQ(s.flash_page_interval, 0u);
  EXPECT_EQ(s.search_idle_ms, 1000u);
  EXPECT_EQ(s.timeout_table, kExpectedDefaultTimeouts);
  EXPECT_EQ(s.follow_up_pause_ms, 5u);
}

TEST(SettingsLoad, NoFileGivesDefaults) {
  TempFolder folder;
  expect_defaults(load_settings(folder.file("TVK_Conf.ini")));
}

// Keys under an unknown section are ignored, so they too leave every default.
TEST(SettingsLoad, EmptyOrForeignFileGivesDefaults) {
  expect_defaults(read_settings(IniFile::parse("")));
  expect_defaults(read_settings(IniFile::parse("[Other]\r\nudp trace=1\r\nfeatures=-1\r\n")));
}

// One setting per case: the section/key/value written and what it must
// change; every other setting must keep its default.
struct KeyCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  void (*expect)(AppSettings&);  // edits the defaults into the expected result
};

// gtest finds this by argument-dependent lookup and prints the case name instead of raw struct
// bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SettingsKey : public ::testing::TestWithParam<KeyCase> {};

// Builds a one-key INI with CRLF line ends and compares the whole struct. A case passes only if
// every other field keeps its default.
TEST_P(SettingsKey, ReadsOnlyItsOwnSetting) {
  const KeyCase& c = GetParam();
  const std::string text =
      std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n";
  AppSettings expected;
  c.expect(expected);
  EXPECT_EQ(read_settings(IniFile::parse(text)), expected) << text;
}

// SET expects one field changed. KEEP expects the defaults untouched because the value was refused
// or the key ignored.
#define SET(field, v) [](AppSettings& s) { s.field = v; }
#define KEEP [](AppSettings&) {}

// Rules shown by the cases: udp trace is true when the number's lowest byte is nonzero (256 off,
// 257 and -1 on). features takes signed 32-bit decimals and stores their bit pattern, so -1
// becomes 0xFFFFFFFF, while 4294967295 and hex are refused. search idle must be at least 1.
// Negative values are refused for page interval, timeouts and TVK13_IDLE. Timeout keys match in
// any letter case, need two digits and skip 11 and 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsKey,
    ::testing::Values(
        KeyCase{"TraceOne", "Options", "udp trace", "1", SET(udp_trace, true)},
        KeyCase{"TraceZero", "Options", "udp trace", "0", KEEP},
        KeyCase{"TraceLowByteZero", "Options", "udp trace", "256", KEEP},
        KeyCase{"TraceLowByteSet", "Options", "udp trace", "257", SET(udp_trace, true)},
        KeyCase{"TraceMinusOne", "Options", "udp trace", "-1", SET(udp_trace, true)},
        KeyCase{"TraceNotNumber", "Options", "udp trace", "yes", KEEP},
        KeyCase{"ServiceMode", "Options", "features", "32768", SET(feature_mask, 0x8000u)},
        KeyCase{"UnhandledLog", "Options", "features", "16384", SET(feature_mask, 0x4000u)},
        KeyCase{"AllFeatures", "Options", "features", "-1", SET(feature_mask, 0xFFFFFFFFu)},
        KeyCase{"MostNegativeFeatures", "Options", "features", "-2147483648",
                SET(feature_mask, 0x80000000u)},
        KeyCase{"FeaturesOutOfRange", "Options", "features", "4294967295", KEEP},
        KeyCase{"FeaturesHex", "Options", "features", "0x8000", KEEP},
        KeyCase{"PageInterval", "Options", "flash page interval", "250",
                SET(flash_page_interval, 250u)},
        KeyCase{"PageIntervalNegative", "Options", "flash page interval", "-5", KEEP},
        KeyCase{"PageIntervalText", "Options", "flash page interval", "fast", KEEP},
        KeyCase{"SearchIdle", "Timeouts", "search idle", "3000", SET(search_idle_ms, 3000u)},
        KeyCase{"SearchIdleZero", "Timeouts", "search idle", "0", KEEP},
        KeyCase{"SearchIdleMinusZero", "Timeouts", "search idle", "-0", KEEP},
        KeyCase{"SearchIdleOne", "Timeouts", "search idle", "1", SET(search_idle_ms, 1u)},
        KeyCase{"SearchIdleNegative", "Timeouts", "search idle", "-5", KEEP},
        KeyCase{"SearchIdleEmpty", "Timeouts", "search idle", "", KEEP},
        KeyCase{"SearchIdleUnderOptions", "Options", "search idle", "3000", KEEP},
        KeyCase{"TraceUnderTimeouts", "Timeouts", "udp trace", "1", KEEP},
        KeyCase{"FeaturesUnderTimeouts", "Timeouts", "features", "32768", KEEP},
        KeyCase{"PageIntervalUnderTimeouts", "Timeouts", "flash page interval", "250", KEEP},
        KeyCase{"FollowUpPause", "Timeouts", "TVK13_IDLE", "20", SET(follow_up_pause_ms, 20u)},
        KeyCase{"FollowUpPauseNegative", "Timeouts", "TVK13_IDLE", "-1", KEEP},
        KeyCase{"FollowUpPauseUnderOptions", "Options", "TVK13_IDLE", "20", KEEP},
        KeyCase{"TimeoutFive", "Timeouts", "TVK_TIMEOUT_05", "60000",
                SET(timeout_table[5], 60000u)},
        KeyCase{"TimeoutKeyLowerCase", "Timeouts", "tvk_timeout_03", "100",
                SET(timeout_table[3], 100u)},
        KeyCase{"TimeoutZero", "Timeouts", "TVK_TIMEOUT_01", "0", SET(timeout_table[1], 0u)},
        KeyCase{"TimeoutNegative", "Timeouts", "TVK_TIMEOUT_04", "-5", KEEP},
        KeyCase{"TimeoutEleven", "Timeouts", "TVK_TIMEOUT_11", "500", KEEP},
        KeyCase{"TimeoutTwelve", "Timeouts", "TVK_TIMEOUT_12", "500", KEEP},
        KeyCase{"TimeoutWithoutLeadingZero", "Timeouts", "TVK_TIMEOUT_5", "500", KEEP},
        KeyCase{"TimeoutUnderOptions", "Options", "TVK_TIMEOUT_02", "500", KEEP}),
    [](const auto& test) { return std::string(test.param.name); });

#undef SET
#undef KEEP

// %02d gives keys TVK_TIMEOUT_01 to TVK_TIMEOUT_15 with values 101 to 115. Entries 11 and 12 stay
// 0, and index 0 is never written.
TEST(SettingsLoad, EveryTimeoutKeyFillsItsEntry) {
  std::string text = "[Timeouts]\r\n";
  for (int code = 1; code <= 15; ++code) {
    char line[40];
    std::snprintf(line, sizeof line, "TVK_TIMEOUT_%02d=%d\r\n", code, 100 + code);
    text += line;
  }
  const AppSettings s = read_settings(IniFile::parse(text));
  const std::array<std::uint32_t, 16> expected = {0,   101, 102, 103, 104, 105, 106, 107,
                                                  108, 109, 110, 0,   0,   113, 114, 115};
  EXPECT_EQ(s.timeout_table, expected);
}

// 49152 is 0xC000, that is bits 14 and 15 of the feature mask.
TEST(SettingsLoad, FullFile) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path,
              "[Options]\r\nudp trace=1\r\nfeatures=49152\r\nflash page interval=30\r\n"
              "[Timeouts]\r\nsearch idle=1500\r\nTVK_TIMEOUT_05=45000\r\nTVK13_IDLE=12\r\n");
  AppSettings expected;
  expected.udp_trace = true;
  expected.feature_mask = 0xC000;
  expected.flash_page_interval = 30;
  expected.search_idle_ms = 1500;
  expected.timeout_table[5] = 45000;
  expected.follow_up_pause_ms = 12;
  EXPECT_EQ(load_settings(path), expected);
}

// Saving defaults to a missing file creates it with [Options] first, then [Timeouts], in CRLF. A
// second folder entry would mean a temporary file was left behind.
TEST(SettingsSave, FreshFileHoldsExactlyTheThreeKeys) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  const AppSettings defaults = load_settings(path);
  ASSERT_EQ(save_settings(path, defaults.udp_trace, defaults.flash_page_interval,
                          defaults.search_idle_ms),
            "");
  EXPECT_EQ(read_bytes(path),
            "[Options]\r\nudp trace=0\r\nflash page interval=0\r\n"
            "[Timeouts]\r\nsearch idle=1000\r\n");
  EXPECT_EQ(folder.entry_count(), 1u) << "no temporary file may stay behind";
}

TEST(SettingsSave, RoundTrip) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  ASSERT_EQ(save_settings(path, true, 120, 2500), "");
  AppSettings expected;
  expected.udp_trace = true;
  expected.flash_page_interval = 120;
  expected.search_idle_ms = 2500;
  EXPECT_EQ(load_settings(path), expected);
}

// Keys match regardless of letter case and of spaces around "=". A rewritten line keeps its key's
// spelling ("UDP Trace=0"). A missing key is added at the end of its section, before the blank
// line. Lines whose value stays the same keep their original spacing.
TEST(SettingsSave, KeepsEverythingElse) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path,
              "; TVK_Conf settings\r\n"
              "[Options]\r\n"
              "features = -1   ; every feature\r\n"
              "UDP Trace=1\r\n"
              "colour=blue\r\n"
              "\r\n"
              "[Timeouts]\r\n"
              "# per operation\r\n"
              "TVK_TIMEOUT_05=45000\r\n"
              "TVK_TIMEOUT_11=77\r\n"
              "Search Idle = 1500\r\n"
              "\r\n"
              "[Extra]\r\n"
              "x=y\r\n");
  const AppSettings s = load_settings(path);
  // "features" carries a comment after the number, which makes it no number.
  EXPECT_EQ(s.feature_mask, 0u);
  ASSERT_EQ(save_settings(path, false, s.flash_page_interval, s.search_idle_ms), "");
  EXPECT_EQ(read_bytes(path),
            "; TVK_Conf settings\r\n"
            "[Options]\r\n"
            "features = -1   ; every feature\r\n"
            "UDP Trace=0\r\n"
            "colour=blue\r\n"
            "flash page interval=0\r\n"
            "\r\n"
            "[Timeouts]\r\n"
            "# per operation\r\n"
            "TVK_TIMEOUT_05=45000\r\n"
            "TVK_TIMEOUT_11=77\r\n"
            "Search Idle = 1500\r\n"
            "\r\n"
            "[Extra]\r\n"
            "x=y\r\n");
}

// The file's bare \n line end is reused for every added line and for the new [Timeouts] section.
TEST(SettingsSave, KeepsUnixLineEnds) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path, "[Options]\nudp trace=1\n");
  ASSERT_EQ(save_settings(path, true, 0, 1000), "");
  EXPECT_EQ(read_bytes(path),
            "[Options]\nudp trace=1\nflash page interval=0\n[Timeouts]\nsearch idle=1000\n");
}

// A search idle key under [Options] is ignored when loading, so the default 1000 is saved, and the
// stray line is kept verbatim. The real key goes into a new [Timeouts] section.
TEST(SettingsSave, SearchIdleUnderOptionsIsIgnoredAndLeftAlone) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path, "[Options]\r\nsearch idle=3000\r\n");
  const AppSettings s = load_settings(path);
  EXPECT_EQ(s.search_idle_ms, 1000u);
  ASSERT_EQ(save_settings(path, s.udp_trace, s.flash_page_interval, s.search_idle_ms), "");
  EXPECT_EQ(read_bytes(path),
            "[Options]\r\nsearch idle=3000\r\nudp trace=0\r\nflash page interval=0\r\n"
            "[Timeouts]\r\nsearch idle=1000\r\n");
}

// A search of 0 ms would never end and the tool would stay locked; such a
// value must not survive a close either, whether it came from the file or
// from elsewhere.
TEST(SettingsSave, ZeroSearchIdleIsNeverWritten) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  // A stored 0 loads as 1000 and is rewritten in place as 1000. The missing [Options] section is
  // appended after the existing [Timeouts].
  write_bytes(path, "[Timeouts]\r\nsearch idle=0\r\n");
  const AppSettings loaded = load_settings(path);
  ASSERT_EQ(loaded.search_idle_ms, 1000u);
  ASSERT_EQ(save_settings(path, loaded.udp_trace, loaded.flash_page_interval, loaded.search_idle_ms), "");
  EXPECT_EQ(read_bytes(path),
            "[Timeouts]\r\nsearch idle=1000\r\n[Options]\r\nudp trace=0\r\nflash page interval=0\r\n");

  // Passing 0 directly to save_settings must not write 0 either; the file still loads as 1000.
  ASSERT_EQ(save_settings(path, false, 0, 0), "");
  EXPECT_EQ(load_settings(path).search_idle_ms, 1000u);
  EXPECT_EQ(read_bytes(path).find("search idle=0"), std::string::npos);
}

TEST(SettingsSave, SearchIdleUnderTimeoutsIsWrittenBackUnchanged) {
  TempFolder folder;
  const std::string path = folder.file("TVK_Conf.ini");
  const std::string text =
      "[Options]\r\nudp trace=0\r\nflash page interval=0\r\n[Timeouts]\r\nsearch idle=3000\r\n";
  write_bytes(path, text);
  const AppSettings s = load_settings(path);
  EXPECT_EQ(s.search_idle_ms, 3000u);
  ASSERT_EQ(save_settings(path, s.udp_trace, s.flash_page_interval, s.search_idle_ms), "");
  EXPECT_EQ(read_bytes(path), text);
}

// The folder allows no new entries, so this save can succeed only by writing the existing file
// itself. Tests that depend on permission bits skip where they do not apply.
TEST(SettingsSave, WritableFileInAReadOnlyFolderIsStillSaved) {
  TempFolder folder;
  if (!shell_test::permissions_apply(folder)) GTEST_SKIP() << "permission bits do not apply";
  const std::string dir = folder.file("ro");
  ASSERT_TRUE(shell_test::make_folder(dir));
  const std::string path = dir + "/TVK_Conf.ini";
  write_bytes(path, "[Options]\r\nudp trace=1\r\n");
  ASSERT_TRUE(shell_test::set_mode(dir, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::owner_exec));
  EXPECT_EQ(save_settings(path, false, 0, 1000), "");
  EXPECT_EQ(load_settings(path).udp_trace, false);
}

// The file is write-only, so its old text cannot be read back. The save must fail, and once read
// access is restored the content has to be unchanged.
TEST(SettingsSave, UnreadableFileIsNotRewritten) {
  TempFolder folder;
  if (!shell_test::permissions_apply(folder)) GTEST_SKIP() << "permission bits do not apply";
  const std::string path = folder.file("TVK_Conf.ini");
  write_bytes(path, "[Options]\r\nfeatures=32768\r\n");
  ASSERT_TRUE(shell_test::set_mode(path, std::filesystem::perms::owner_write));
  EXPECT_NE(save_settings(path, true, 0, 1000), "");
  ASSERT_TRUE(shell_test::set_mode(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write));
  EXPECT_EQ(read_bytes(path), "[Options]\r\nfeatures=32768\r\n");
}

// Only the final path component's last extension is replaced, and ".ini" is added when there is
// none. The dot in "tvk.d" belongs to a folder and is left alone, "TVK_Conf.old.bin" loses only
// ".bin", and ".hidden" counts as a name, not an extension.
TEST(SettingsPath, ReplacesOrAddsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/x/TVK_Conf", "/opt/x/TVK_Conf.ini"},
      {"/opt/x/TVK_Conf.exe", "/opt/x/TVK_Conf.ini"},
      {"C:/Tools/TVK_Conf.exe", "C:/Tools/TVK_Conf.ini"},
      {"TVK_Conf", "TVK_Conf.ini"},
      {"/opt/tvk.d/TVK_Conf", "/opt/tvk.d/TVK_Conf.ini"},
      {"/opt/x/TVK_Conf.old.bin", "/opt/x/TVK_Conf.old.ini"},
      {"/opt/x/.hidden", "/opt/x/.hidden.ini"},
  };
  for (const auto& [program, ini] : cases) EXPECT_EQ(settings_path_for(program), ini) << program;
}

}  // namespace
}  // namespace tvk
