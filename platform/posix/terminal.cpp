/*
 * Whether standard output is a terminal, as isatty reports for its descriptor.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace tvk::platform {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace tvk::platform
