// YOQ_Conf: the older, reduced build of the configuration tool, from the
// same sources with its own profile and window layout.

#include "app/gui/window_program.h"

int main(int argc, char* argv[]) {
  tvk::WindowProgram program;
  program.profile = &tvk::yoq_conf_profile();
  program.layout = tvk::FormLayout::Older;
  program.application_name = "YOQ_Conf";
  program.service_mode_argument = true;
  return tvk::run_window_program(argc, argv, program);
}
