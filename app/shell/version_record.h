#pragma once
// The build's identification: a constant source identification string of
// the form "$Id: <file>,v <revision> <yyyy/mm/dd> <hh:mm:ss> <author> Exp $",
// parsed once at start-up. Only the revision text ("1.44") and the build
// date text ("2007/11/16 13:08:08") are shown anywhere.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tvk {

inline constexpr std::string_view kSourceId =
    "$Id: YOQ_Search_01.cpp,v 1.44 2007/11/16 13:08:08 devteam Exp $";

namespace detail {
constexpr std::size_t count_in(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}
}  // namespace detail
static_assert(detail::count_in(kSourceId, ' ') == 7 && detail::count_in(kSourceId, '$') == 2,
              "the identification string must keep its 7 blanks and 2 '$'");

// Date and time of the build as numbers; day_of_week and millisecond are
// always 0.
struct BuildTime {
  int year = 0;
  int month = 0;
  int day_of_week = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const BuildTime&) const = default;
};

struct VersionRecord {
  std::string file_name;        // "YOQ_Search_01.cpp"
  std::string revision_text;    // "1.44"
  std::array<int, 4> revision{};  // 1, 44, 0, 0
  std::string build_date_text;  // "2007/11/16 13:08:08"
  BuildTime build_time;
  std::string author;
  bool operator==(const VersionRecord&) const = default;
};

// Parses an identification string. It is accepted only with exactly 7
// blanks, exactly 2 '$' and the start "$Id: "; otherwise the record stays
// empty. The fields are then taken left to right, and parsing stops at the
// first separator that is missing, leaving the remaining fields empty:
//  1. file name up to the first ','; then everything up to and including the
//     next blank (the one after ",v") is skipped;
//  2. revision text up to the next blank; its dot-separated parts, at most
//     four, become the revision numbers, each only when it is made of digits
//     (an empty part or one too large for an int stays 0);
//  3. date up to the next blank, then time up to the next blank, joined by
//     one blank into the build date text; when that is exactly 19
//     characters, the numbers at the fixed places of "yyyy/mm/dd hh:mm:ss"
//     are taken, each only when it is made of digits;
//  4. author up to the next blank.
VersionRecord parse_source_id(std::string_view id);

}  // namespace tvk
