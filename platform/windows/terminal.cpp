/*
 * Whether standard output is a terminal, by the CRT's _isatty on stdout's descriptor.
 */
#include "platform/terminal.h"

#include <io.h>

#include <cstdio>

namespace tvk::platform {

bool stdout_is_terminal() { return ::_isatty(::_fileno(stdout)) != 0; }

}  // namespace tvk::platform
