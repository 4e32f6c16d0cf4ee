// YOQ_Conf: the older, reduced build of the configuration tool, from the
// same sources with its own profile.

#include "app/gui/window_program.h"

int main(int argc, char* argv[]) { return tvk::run_window_program(argc, argv, tvk::yoq_conf_profile()); }
