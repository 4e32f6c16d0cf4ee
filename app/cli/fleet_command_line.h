#pragma once
// The command line of tvk_search with a command word: list, config, flash,
// backup, restore, reset, format, brand, ping, io read / io write, the
// devices they go to and how the report is printed.

#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/fleet/device_choice.h"
#include "app/fleet/fleet_request.h"
#include "app/launch/network_options.h"
#include "app/shell/device_list_text.h"

namespace tvk {

struct FleetCommandLine {
  FleetRequest request;
  DeviceChoice choice;
  LaunchOptions launch;                      // the settings path only with --settings
  ListFormat list_format = ListFormat::Table;  // list
  bool json = false;                         // the report as one JSON document
  bool print_log = false;                    // --log, or --trace
  std::uint32_t search_ms = 0;               // 0: the search's own time
  std::string pcap_path;                     // empty: no capture saved
  std::string support_bundle_path;           // empty: no bundle saved
};

// The command words; argv[1] one of these selects the fleet mode.
bool is_fleet_command(const std::string& word);
// The commands and exit codes, for --help of either mode.
std::string fleet_help_text();

// Reads `args` (the command word first, without the program name) into
// `command_line`. Files named for flash, restore and brand must exist.
CommandLineResult parse_fleet_command_line(const std::vector<std::string>& args, FleetCommandLine& command_line);

}  // namespace tvk
