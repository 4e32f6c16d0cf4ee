#pragma once
// Command-line options shared by the window and the command-line front-end:
// where the tool talks (broadcast address, ports, local interface) and which
// settings file it uses. Without options the tool talks as the devices
// expect: broadcasts to 255.255.255.255 port 50123 from local port 50124.

#include <QCommandLineParser>
#include <QString>
#include <optional>
#include <string>

#include "protocol/datagram_transport.h"

namespace tvk {

struct LaunchOptions {
  NetworkEndpoints endpoints;
  std::string settings_path;
};

// Adds the shared options to a parser.
void add_network_options(QCommandLineParser& parser);

// Reads them back after parser.process(). Fills error and returns nullopt
// for a value that is not an IPv4 address or a port number.
std::optional<LaunchOptions> read_network_options(const QCommandLineParser& parser,
                                                  const QString& program_path, QString& error);

}  // namespace tvk
