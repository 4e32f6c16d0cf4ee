/*
 * Tests IniFile, which parses settings text into sections and keys, reads values as 32-bit
 * integers or strings, and edits values while keeping every other byte of the text as it was. Two
 * parameterized suites drive read_int and write_int over tables of named cases, so a failure shows
 * which case broke. The last tests load and save real files in a temporary folder and check
 * missing and unreadable paths.
 */
#include "app/shell/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/shell/temp_folder.h"

namespace tvk {
namespace {

// One text to parse, plus the section and key to look up in it.
struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  // The Int32Min case writes its value as -2147483647 - 1, because the literal 2147483648 does not
  // fit in int.
  std::optional<std::int32_t> expected;  // nullopt: the default (-77) comes back
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Each instantiated test is named with its case's name through the lambda given below, so those
// names must stay plain identifiers.
class IniReadInt : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadInt, GivesValueOrDefault) {
  const ReadCase& c = GetParam();
  const IniFile file = IniFile::parse(c.text);
  // -77 is a value no accepted case expects, so a fallback cannot be mistaken for a parsed number.
  EXPECT_EQ(file.read_int(c.section, c.key, -77), c.expected.value_or(-77)) << c.text;
}

// Section and key names match regardless of case. Blanks around names and values are trimmed, a
// leading byte order mark is skipped, lines starting with ; or # are comments, and the first of
// duplicate keys or sections wins. A value must be decimal digits with at most one leading sign
// and fit in 32 bits, or the default comes back.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadInt,
    ::testing::Values(
        ReadCase{"KeyWithBlanks", "[Options]\r\nudp trace=1\r\n", "Options", "udp trace", 1},
        ReadCase{"SectionCaseInsensitive", "[OPTIONS]\nudp trace=7\n", "Options", "udp trace", 7},
        ReadCase{"KeyCaseInsensitive", "[Options]\nUDP Trace=7\n", "options", "udp trace", 7},
        ReadCase{"BlanksAroundKeyAndValue", "[Options]\n  udp trace \t=   42  \n", "Options",
                 "udp trace", 42},
        ReadCase{"BlanksAroundSectionName", " [ Timeouts ] \nsearch idle=5\n", "Timeouts",
                 "search idle", 5},
        ReadCase{"LastLineWithoutBreak", "[A]\nx=5", "A", "x", 5},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\r\nx=5\r\n", "A", "x", 5},
        ReadCase{"PlusSign", "[A]\nx=+5\n", "A", "x", 5},
        ReadCase{"MinusSign", "[A]\nx=-17\n", "A", "x", -17},
        ReadCase{"LeadingZeros", "[A]\nx=007\n", "A", "x", 7},
        ReadCase{"Int32Max", "[A]\nx=2147483647\n", "A", "x", 2147483647},
        ReadCase{"Int32Min", "[A]\nx=-2147483648\n", "A", "x", -2147483647 - 1},
        ReadCase{"AboveInt32", "[A]\nx=2147483648\n", "A", "x", std::nullopt},
        ReadCase{"BelowInt32", "[A]\nx=-2147483649\n", "A", "x", std::nullopt},
        ReadCase{"HugeNumber", "[A]\nx=99999999999999999999999\n", "A", "x", std::nullopt},
        ReadCase{"TrailingGarbage", "[A]\nx=12abc\n", "A", "x", std::nullopt},
        ReadCase{"Hexadecimal", "[A]\nx=0x10\n", "A", "x", std::nullopt},
        ReadCase{"Fraction", "[A]\nx=1.5\n", "A", "x", std::nullopt},
        ReadCase{"EmptyValue", "[A]\nx=\n", "A", "x", std::nullopt},
        ReadCase{"BlankValue", "[A]\nx=   \n", "A", "x", std::nullopt},
        ReadCase{"SignAlone", "[A]\nx=-\n", "A", "x", std::nullopt},
        ReadCase{"DoubleSign", "[A]\nx=--5\n", "A", "x", std::nullopt},
        ReadCase{"BlankAfterSign", "[A]\nx=- 5\n", "A", "x", std::nullopt},
        ReadCase{"BlankInsideNumber", "[A]\nx=1 000\n", "A", "x", std::nullopt},
        ReadCase{"MissingKey", "[A]\ny=1\n", "A", "x", std::nullopt},
        ReadCase{"MissingSection", "[B]\nx=1\n", "A", "x", std::nullopt},
        ReadCase{"KeyUnderOtherSection", "[Options]\nsearch idle=300\n[Timeouts]\n", "Timeouts",
                 "search idle", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "x=1\n[A]\n", "A", "x", std::nullopt},
        ReadCase{"LongerKeyDoesNotMatch", "[A]\nsearch idle time=5\n", "A", "search idle",
                 std::nullopt},
        ReadCase{"SemicolonComment", "[A]\n;x=1\n", "A", "x", std::nullopt},
        ReadCase{"HashComment", "[A]\n  # x=1\n", "A", "x", std::nullopt},
        ReadCase{"FirstOfTwoKeys", "[A]\nx=3\nX=4\n", "A", "x", 3},
        ReadCase{"FirstOfTwoSections", "[A]\nx=1\n[a]\nx=2\n", "A", "x", 1},
        ReadCase{"UnknownLinesIgnored", "[A]\nsome text\n[not a section\nx=9\n", "A", "x", 9},
        ReadCase{"MixedLineEnds", "[A]\r\ny=1\nx=8\r\n", "A", "x", 8},
        ReadCase{"EmptyFile", "", "A", "x", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IniReadString, ValueKeepsEqualsSignsAfterTheFirst) {
  const IniFile file = IniFile::parse("[A]\nx = b=c \n");
  // Only the first '=' splits key from value, and blanks around the value are trimmed, so " b=c "
  // reads as "b=c".
  EXPECT_EQ(file.read_string("A", "x"), std::optional<std::string>("b=c"));
  // "b" is part of x's value here, not a key of its own.
  EXPECT_EQ(file.read_string("A", "b"), std::nullopt);
}

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  std::int64_t value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheKey) {
  const WriteCase& c = GetParam();
  IniFile file = IniFile::parse(c.before);
  // Parsing and then calling text() must give back the input exactly, with its line ends, byte
  // order mark and comments.
  EXPECT_EQ(file.text(), c.before) << "parsing alone must not change a byte";
  file.write_int(c.section, c.key, c.value);
  EXPECT_EQ(file.text(), c.after);
  // Reading back through read_int shows the edited line is found by the same lookup that reads it.
  EXPECT_EQ(file.read_int(c.section, c.key, -77), c.value);
}

// An existing key keeps its spelling, blanks and line end, and only the value is replaced. A new
// key goes after the section's last key line, or after its header, and before blank lines and
// comments ahead of the next section. A missing section is appended at the end. New lines use the
// line end of the text's first break, or CR LF when there is none. A last line without a break
// gets one before anything is appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"ReplaceKeepsBlanks", "[Options]\r\nudp trace = 1  \r\n", "Options",
                  "udp trace", 0, "[Options]\r\nudp trace = 0  \r\n"},
        WriteCase{"ReplaceKeepsSpelling", "[OPTIONS]\nUDP TRACE=1\n", "Options", "udp trace", 0,
                  "[OPTIONS]\nUDP TRACE=0\n"},
        WriteCase{"ReplaceLongerValue", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", -123456,
                  "[A]\r\nx=-123456\r\ny=2\r\n"},
        WriteCase{"ReplaceEmptyValue", "[A]\nx=\n", "A", "x", 5, "[A]\nx=5\n"},
        WriteCase{"ReplaceInvalidValue", "[A]\nx=abc\n", "A", "x", 5, "[A]\nx=5\n"},
        WriteCase{"ReplaceLastLineKeepsNoBreak", "[A]\nx=1", "A", "x", 22, "[A]\nx=22"},
        WriteCase{"ReplaceFirstOfDuplicates", "[A]\nx=1\nx=2\n", "A", "x", 3, "[A]\nx=3\nx=2\n"},
        WriteCase{"CommentsAndUnknownLinesKept",
                  "; settings\r\n[A]\r\ngarbage line\r\n# note\r\nx=1\r\nother=zz\r\n", "A", "x",
                  2, "; settings\r\n[A]\r\ngarbage line\r\n# note\r\nx=2\r\nother=zz\r\n"},
        WriteCase{"AppendBeforeBlankAndNextSection", "[Options]\r\na=1\r\n\r\n[Timeouts]\r\nb=2\r\n",
                  "Options", "c", 3, "[Options]\r\na=1\r\nc=3\r\n\r\n[Timeouts]\r\nb=2\r\n"},
        WriteCase{"AppendBeforeTrailingComment", "[A]\na=1\n; next come the timeouts\n[B]\n", "A",
                  "c", 3, "[A]\na=1\nc=3\n; next come the timeouts\n[B]\n"},
        WriteCase{"AppendToEmptySection", "[A]\n[B]\n", "A", "c", 3, "[A]\nc=3\n[B]\n"},
        WriteCase{"AppendToLastSection", "[A]\nx=1\n[B]\ny=1\n", "B", "z", 3,
                  "[A]\nx=1\n[B]\ny=1\nz=3\n"},
        WriteCase{"AppendAfterLastLineWithoutBreak", "[A]\r\nx=1", "A", "y", 2,
                  "[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"NewSectionInEmptyFileUsesCrLf", "", "Options", "c", 3, "[Options]\r\nc=3\r\n"},
        WriteCase{"NewSectionFollowsLf", "[A]\nx=1\n", "Options", "c", 3,
                  "[A]\nx=1\n[Options]\nc=3\n"},
        WriteCase{"NewSectionAfterLastLineWithoutBreak", "[A]\r\nx=1", "B", "y", 2,
                  "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        WriteCase{"NewSectionWhenKeyOnlyElsewhere", "[Options]\nsearch idle=5\n", "Timeouts",
                  "search idle", 1000, "[Options]\nsearch idle=5\n[Timeouts]\nsearch idle=1000\n"},
        WriteCase{"LineEndOfFirstBreakWins", "[A]\nx=1\r\n", "B", "y", 2,
                  "[A]\nx=1\r\n[B]\ny=2\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\n", "A", "x", 1,
                  "\xEF\xBB\xBF[A]\r\nx=1\r\n"},
        WriteCase{"KeysBeforeAnySectionUntouched", "x=1\r\n", "A", "x", 2, "x=1\r\n[A]\r\nx=2\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IniFileOnDisk, SaveAndLoadRoundTrip) {
  shell_test::TempFolder folder;
  const std::string path = folder.file("settings.ini");
  const std::string original =
      "; hand-written\r\n[Options]\r\nudp trace=1\r\nfeatures=32768\r\nunknown key=abc\r\n"
      "\r\n[Timeouts]\r\nsearch idle=2500\r\n";
  shell_test::write_bytes(path, original);

  // The "untouched" value shows that a successful load leaves the error string alone.
  std::string error = "untouched";
  IniFile file = IniFile::load(path, &error);
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(file.text(), original);
  // line_end reports the break style found in the loaded text.
  EXPECT_EQ(file.line_end(), "\r\n");
  file.write_int("Options", "udp trace", 0);
  // The new key lands after "unknown key=abc" and before the blank line ahead of [Timeouts].
  file.write_int("Options", "flash page interval", 40);
  ASSERT_EQ(file.save(path), "");

  EXPECT_EQ(shell_test::read_bytes(path),
            "; hand-written\r\n[Options]\r\nudp trace=0\r\nfeatures=32768\r\nunknown key=abc\r\n"
            "flash page interval=40\r\n\r\n[Timeouts]\r\nsearch idle=2500\r\n");
  // load also accepts no error pointer at all.
  const IniFile again = IniFile::load(path);
  EXPECT_EQ(again.read_int("Options", "udp trace", -1), 0);
  EXPECT_EQ(again.read_int("Options", "flash page interval", -1), 40);
  EXPECT_EQ(again.read_int("Timeouts", "search idle", -1), 2500);
  // Keys this program does not use stay readable after the save.
  EXPECT_EQ(again.read_string("Options", "unknown key"), std::optional<std::string>("abc"));
}

TEST(IniFileOnDisk, MissingFileReadsAsEmptyWithoutError) {
  shell_test::TempFolder folder;
  std::string error;
  const IniFile file = IniFile::load(folder.file("none.ini"), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(file.text(), "");
  // With no text loaded, every lookup gives back its default.
  EXPECT_EQ(file.read_int("Options", "features", 12), 12);
  // A missing folder counts as a missing file too.
  EXPECT_EQ(IniFile::load(folder.file("no/such/folder.ini"), &error).text(), "");
  EXPECT_EQ(error, "");
}

TEST(IniFileOnDisk, UnreadableFileReportsError) {
  shell_test::TempFolder folder;
  std::string error;
  // The folder's own path exists but cannot be read as a file, so unlike a missing path it yields
  // an error.
  const IniFile file = IniFile::load(folder.path().string(), &error);  // a folder
  EXPECT_EQ(file.text(), "");
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace tvk
