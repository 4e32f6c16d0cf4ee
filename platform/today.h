#pragma once
// Today's date in the local time zone.

namespace tvk::platform {

struct Date {
  int year = 0;   // e.g. 2026
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  bool operator==(const Date&) const = default;
};

Date today();

}  // namespace tvk::platform
