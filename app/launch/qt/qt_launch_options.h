#pragma once
// The shared network options (app/launch/network_options.h) on Qt's
// command-line parser, for the window programs.

#include <QCommandLineParser>
#include <QString>
#include <optional>

#include "app/launch/network_options.h"

namespace tvk {

// Adds the shared options to a parser.
void add_network_options(QCommandLineParser& parser);

// Reads them back after parser.process(). Fills error and returns nullopt
// for a value that is not an IPv4 address or a port number. Without
// --settings the settings file is the program's own (settings_location.h).
std::optional<LaunchOptions> read_network_options(const QCommandLineParser& parser,
                                                  const QString& program_path, QString& error);

}  // namespace tvk
