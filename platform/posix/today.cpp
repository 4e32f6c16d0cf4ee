// Today's date on POSIX systems: the local calendar time.
#include "platform/today.h"

#include <ctime>

namespace tvk::platform {

Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (::localtime_r(&now, &local) == nullptr) return {};
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tvk::platform
