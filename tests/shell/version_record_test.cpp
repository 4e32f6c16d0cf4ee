/*
 * parse_source_id splits a "$Id: ... $" identification into file name, revision, build date and
 * author, and turns the revision and date into numbers too. The string needs exactly seven blanks,
 * exactly two '$', the "$Id: " start and a comma, or the whole record stays empty. After those
 * checks, fields are filled in order, and parsing stops at the first missing separator. A number
 * part that is not plain digits, or does not fit an int, becomes 0.
 */
#include "app/shell/version_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tvk {
namespace {

// Counts one character, used to prove that each case passes the blank and '$' checks.
std::size_t count(const std::string& s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

TEST(SourceId, CurrentBuild) {
  const VersionRecord r = parse_source_id(kSourceId);
  EXPECT_EQ(r.file_name, "YOQ_Search_01.cpp");
  EXPECT_EQ(r.revision_text, "1.44");
  EXPECT_EQ(r.revision, (std::array<int, 4>{1, 44, 0, 0}));
  EXPECT_EQ(r.build_date_text, "2007/11/16 13:08:08");
  EXPECT_EQ(r.build_time, (BuildTime{2007, 11, 0, 16, 13, 8, 8, 0}));
  EXPECT_EQ(r.author, "devteam");
}

TEST(SourceId, RejectedStringsLeaveRecordEmpty) {
  // Each string breaks one rule and must give a record equal to VersionRecord{}.
  const std::vector<std::string> rejected = {
      "",
      "$Id: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp$",    // 6 blanks
      "$Id: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp $ ",  // 8 blanks
      "$Id: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp ",    // one '$'
      "$Id: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 dev$ Exp $",      // three '$'
      "$ID: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp $",   // case
      "xId: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp $$",  // no "$Id: " start
      "$Id: YOQ_Search_01.cpp v1.44 2007/11/16 13:08:08 devteam Exp $",    // no ',' at all
  };
  for (const std::string& id : rejected) EXPECT_EQ(parse_source_id(id), VersionRecord{}) << id;
}

struct PartialCase {
  std::string id;
  VersionRecord expected;
};

TEST(SourceId, StopsAtFirstMissingSeparator) {
  const std::vector<PartialCase> cases = {
      // Comma at the very end: only the file name.
      {"$Id: a b c d e f g,$", {"a b c d e f g", "", {}, "", {}, ""}},
      // No blank after the revision-to-be: file name only.
      {"$Id: a b c d e f,v 1.44$", {"a b c d e f", "", {}, "", {}, ""}},
      // No blank after the date: no build date text.
      {"$Id: a b c d e,v 1.44 2007/11/16$", {"a b c d e", "1.44", {1, 44, 0, 0}, "", {}, ""}},
      // No blank after the time: no build date text either.
      {"$Id: a b c d,v 1.44 2007/11/16 13:08:08$",
       {"a b c d", "1.44", {1, 44, 0, 0}, "", {}, ""}},
      // No blank after the author: everything but the author.
      {"$Id: a b c,v 1.44 2007/11/16 13:08:08 devteam$",
       {"a b c", "1.44", {1, 44, 0, 0}, "2007/11/16 13:08:08", {2007, 11, 0, 16, 13, 8, 8, 0},
        ""}},
  };
  for (const auto& c : cases) {
    // These asserts keep each case past the up-front checks, so any empty field comes from the
    // separator search alone.
    ASSERT_EQ(count(c.id, ' '), 7u) << c.id;
    ASSERT_EQ(count(c.id, '$'), 2u) << c.id;
    EXPECT_EQ(parse_source_id(c.id), c.expected) << c.id;
  }
}

TEST(SourceId, RevisionNumbers) {
  // The revision has up to four dot-separated parts; extra parts are dropped and missing ones are
  // 0. "-1" and "99999999999" are not taken as numbers, so "-1.5" gives {0, 5, 0, 0}.
  const std::vector<std::pair<std::string, std::array<int, 4>>> cases = {
      {"1.44", {1, 44, 0, 0}},
      {"12", {12, 0, 0, 0}},
      {"1.2.3.4", {1, 2, 3, 4}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"2.x.7", {2, 0, 7, 0}},
      {"1..3", {1, 0, 3, 0}},
      {"1.4a", {1, 0, 0, 0}},
      {"-1.5", {0, 5, 0, 0}},
      {"99999999999.1", {0, 1, 0, 0}},
      {"2147483647.0", {2147483647, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
  };
  for (const auto& [revision, numbers] : cases) {
    // Only the revision varies, and the rest keeps the seven blanks the parser demands.
    const std::string id = "$Id: f.pas,v " + revision + " 2007/11/16 13:08:08 dev Exp $";
    ASSERT_EQ(count(id, ' '), 7u) << id;
    const VersionRecord r = parse_source_id(id);
    EXPECT_EQ(r.revision_text, revision);
    EXPECT_EQ(r.revision, numbers) << revision;
    EXPECT_EQ(r.author, "dev") << "parsing goes on after any revision text";
  }
}

TEST(SourceId, DateAndTimeNumbers) {
  // The numbers come from fixed positions in a text of exactly 19 characters, and any other length
  // leaves all of them 0. A field holding a non-digit becomes 0 on its own, and the third
  // BuildTime member stays 0 in every case.
  const std::vector<std::pair<std::string, BuildTime>> cases = {
      {"2007/11/16 13:08:08", {2007, 11, 0, 16, 13, 8, 8, 0}},
      {"1999-01-02 03.04.05", {1999, 1, 0, 2, 3, 4, 5, 0}},  // separators are not checked
      {"2007/xx/16 13:08:08", {2007, 0, 0, 16, 13, 8, 8, 0}},
      {"2007/11/16 13:08:8s", {2007, 11, 0, 16, 13, 8, 0, 0}},
      {"2007/1/16 13:08:08", {}},     // 18 characters: no numbers
      {"2007/11/16 13:08:080", {}},   // 20 characters
  };
  for (const auto& [date_time, numbers] : cases) {
    const std::string id = "$Id: f.pas,v 1.1 " + date_time + " dev Exp $";
    ASSERT_EQ(count(id, ' '), 7u) << id;
    const VersionRecord r = parse_source_id(id);
    EXPECT_EQ(r.build_date_text, date_time);
    EXPECT_EQ(r.build_time, numbers) << date_time;
  }
}

}  // namespace
}  // namespace tvk
