#pragma once
// tvk_search with a command: list, config, flash, backup, restore, reset,
// format, brand, ping, io read / io write, over every chosen device at once.

#include <string>
#include <vector>

namespace tvk {

// Runs the command of `args` (the command word first, without the program
// name) and returns the exit code.
int run_fleet_command(const std::vector<std::string>& args);

}  // namespace tvk
