#pragma once
// Command line of tvk_devsim, the UDP device simulator.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault_injector.h"
#include "sim/text_fields.h"

namespace tvk::sim {

struct UdpEndpoint {
  Ipv4 address{};
  std::uint16_t port = 0;
};

struct ServerOptions {
  Ipv4 listen_address{127, 0, 0, 1};
  std::uint16_t port = 50123;
  std::vector<std::string> device_files;  // --devices FILE
  std::vector<std::string> device_lines;  // --device "key=value ..."
  bool demo = false;
  std::string replay_file;                  // --replay FILE: answer as the capture did
  std::optional<std::uint16_t> capture_port;  // the devices' port in it; default: found
  FaultRates faults;          // on the replies, towards the tool
  FaultRates request_faults;  // on the requests, towards the devices
  std::uint32_t seed = 1;
  std::uint32_t name_interval_ms = 0;  // 0: no name datagrams
  std::optional<UdpEndpoint> notify;   // where name datagrams go; default: last tool
  bool quiet = false;
  std::optional<std::uint32_t> exit_after_ms;
  bool help = false;
};

// args without the program name. The listen address must be a loopback
// address, or 0.0.0.0 inside a private network namespace; the notify
// address must be a loopback address. --replay takes the place of every
// device option.
bool parse_server_options(const std::vector<std::string>& args, ServerOptions& options,
                          std::string& error);

std::string server_usage();

}  // namespace tvk::sim
