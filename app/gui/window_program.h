#pragma once
// What both window programs do between main() and the event loop: read the
// command line, wire the core to the real socket, timers and dialogs, build
// the window of the program's layout and run it.

#include "app/core/profile.h"
#include "app/gui/main_window.h"

namespace tvk {

// Runs the window program of `profile`: its name, layout and service-mode
// rule are the profile's.
int run_window_program(int argc, char* argv[], const Profile& profile);

}  // namespace tvk
