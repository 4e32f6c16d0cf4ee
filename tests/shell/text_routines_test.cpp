/*
 * Checks character counting and classification, byte-to-hex text, and the about-box strings built
 * from the parsed source identification, each against a table of inputs. The about texts depend on
 * parse_source_id and kSourceId, so a change to either one moves the expected strings here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/about_text.h"
#include "protocol/misc_functions.h"

namespace tvk {
namespace {

TEST(MiscFunctions, CountChar) {
  const std::vector<std::tuple<std::string, char, std::size_t>> cases = {
      {"", 'x', 0},
      {"192.168.0.1", '.', 3},
      {"$Id: x $", '$', 2},
      {"   ", ' ', 3},
      {"aAaA", 'a', 2},
      {std::string("a\0b\0", 4), '\0', 2},
  };
  for (const auto& [text, c, n] : cases) EXPECT_EQ(count_char(text, c), n) << text;
}

TEST(MiscFunctions, IsDigit) {
  const std::vector<std::pair<char, bool>> cases = {
      {'0', true}, {'5', true},  {'9', true},  {'/', false},    {':', false},
      {'a', false}, {' ', false}, {'\0', false}, {'\xB2', false}, {'-', false},
  };
  for (const auto& [c, digit] : cases) EXPECT_EQ(is_digit(c), digit) << int(c);
}

TEST(MiscFunctions, IsNumeric) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},      {"0", true},      {"0123456789", true}, {"12a", false},
      {" 1", false},   {"1 ", false},    {"-1", false},        {"+1", false},
      {"1.5", false},  {"x", false},
  };
  for (const auto& [text, numeric] : cases) EXPECT_EQ(is_numeric(text), numeric) << text;
}

TEST(MiscFunctions, ByteToHex) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "00"}, {9, "09"}, {10, "0A"}, {15, "0F"}, {16, "10"}, {160, "A0"}, {255, "FF"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(byte_to_hex(static_cast<std::uint8_t>(value)), text);
  // Every byte value is compared with printf's "%02X", which is uppercase and zero-padded.
  for (int value = 0; value < 256; ++value) {
    char expected[4];
    std::snprintf(expected, sizeof expected, "%02X", value);
    EXPECT_EQ(byte_to_hex(static_cast<std::uint8_t>(value)), expected);
  }
}

TEST(AboutBox, TextOfCurrentBuild) {
  const std::string text = about_text(parse_source_id(kSourceId));
  // The about text is the program name and a blank, CRLF, "v" with the revision, a blank, the
  // build date, and CRLF.
  EXPECT_EQ(text, "TVK_Conf.exe \r\nv1.44 2007/11/16 13:08:08\r\n");
  EXPECT_EQ(application_title(parse_source_id(kSourceId).revision_text), "TVK_Conf.exe v1.44");
}

TEST(AboutBox, MalformedIdentificationShowsNoRevision) {
  const VersionRecord empty = parse_source_id("not an identification");
  // A record left empty keeps only the fixed parts, so "v" is followed by nothing.
  EXPECT_EQ(about_text(empty), "TVK_Conf.exe \r\nv \r\n");
  EXPECT_EQ(application_title(empty.revision_text), "TVK_Conf.exe v");
}

TEST(AboutBox, FaqIsOnTheMakersSite) {
  // The FAQ address begins with the home page address and is longer.
  EXPECT_EQ(kFaqPage.substr(0, kMakerHomePage.size()), kMakerHomePage);
  EXPECT_NE(kFaqPage, kMakerHomePage);
}

}  // namespace
}  // namespace tvk
