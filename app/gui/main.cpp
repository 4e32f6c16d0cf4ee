// TVK_Conf: the configuration and service tool for the TVK devices.

#include "app/gui/window_program.h"

int main(int argc, char* argv[]) {
  tvk::WindowProgram program;
  program.profile = &tvk::tvk_conf_profile();
  return tvk::run_window_program(argc, argv, program);
}
