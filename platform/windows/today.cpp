// Today's date on Windows: the local time of the system clock.
#include "platform/today.h"

#include <windows.h>

namespace tvk::platform {

Date today() {
  SYSTEMTIME local {};
  ::GetLocalTime(&local);
  return Date{local.wYear, local.wMonth, local.wDay};
}

}  // namespace tvk::platform
