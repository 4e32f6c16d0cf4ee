#pragma once
// What both window programs do between main() and the event loop: read the
// command line, wire the core to the real socket, timers and dialogs, build
// the window of the program's layout and run it.

#include "app/core/profile.h"
#include "app/gui/main_window.h"

namespace tvk {

struct WindowProgram {
  const Profile* profile = nullptr;
  FormLayout layout = FormLayout::Current;
  const char* application_name = "TVK_Conf";
  // The older program takes its service mode from an argument "-quild" or
  // "/QUILD"; the current program from its settings file.
  bool service_mode_argument = false;
};

int run_window_program(int argc, char* argv[], const WindowProgram& program);

}  // namespace tvk
