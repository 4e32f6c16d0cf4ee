// tvk_search: searches the network segment for devices and prints what it
// found, or services the chosen devices with a command word; no Qt, one
// Asio event loop, so it is built for Windows too (tvk_search.exe).

#include <string>
#include <vector>

#include "app/cli/fleet_command.h"
#include "app/cli/fleet_command_line.h"
#include "app/cli/search_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A command word first: the devices are serviced, not only listed.
  if (!args.empty() && tvk::is_fleet_command(args.front())) return tvk::run_fleet_command(args);
  return tvk::run_search(args);
}
