#pragma once
// Command-line options shared by the window programs and tvk_search: where
// the tool talks (broadcast address, ports, local interface) and which
// settings file it uses. Without options the tool talks as the devices
// expect: broadcasts to 255.255.255.255 port 50123 from local port 50124.
//
// One table of the options and one reading of their values; each command
// line parser (Qt's for the windows, CLI11's for tvk_search) only collects
// the texts given.

#include <array>
#include <map>
#include <optional>
#include <string>

#include "protocol/datagram_transport.h"

namespace tvk {

struct LaunchOptions {
  NetworkEndpoints endpoints;
  std::string settings_path;  // empty: --settings not given
};

struct NetworkOption {
  const char* name;         // without the dashes: "broadcast"
  const char* description;  // the help text
  const char* value_name;   // "address"
};

inline constexpr std::array<NetworkOption, 5> kNetworkOptions{{
    {"broadcast", "Send broadcasts to <address> (default 255.255.255.255).", "address"},
    {"device-port", "Devices listen on <port> (default 50123).", "port"},
    {"local-port", "Bind the tool's socket to <port> (default 50124; 0: any).", "port"},
    {"bind", "Search through the interface with this local <address> (default: all).", "address"},
    {"settings",
     "Settings file (default: the program's name with .ini, next to the program, or in "
     "~/.config/tvk/ when installed).",
     "file"},
}};

// The texts given, by option name (without the dashes).
using NetworkOptionTexts = std::map<std::string, std::string>;

// The options of `given`. Fills error ("--bind: not an IPv4 address: x")
// and returns nullopt for a value that is not a dotted IPv4 address or a
// port number (0 only for --local-port).
std::optional<LaunchOptions> read_network_options(const NetworkOptionTexts& given, std::string& error);

}  // namespace tvk
