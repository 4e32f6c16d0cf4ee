#pragma once
// Whether a person watches: standard output is a terminal, not a file or
// a pipe.

namespace tvk::platform {

bool stdout_is_terminal();

}  // namespace tvk::platform
