// TVK_Conf: the configuration and service tool for the TVK devices.

#include "app/gui/window_program.h"

int main(int argc, char* argv[]) { return tvk::run_window_program(argc, argv, tvk::tvk_conf_profile()); }
