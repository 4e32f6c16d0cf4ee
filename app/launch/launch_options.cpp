/*
 * Registers the shared network options on a QCommandLineParser and reads them back into
 * LaunchOptions, checking addresses and ports. An option not given leaves its field as
 * LaunchOptions starts it. When --settings is absent, the settings path comes from
 * settings_location_for the program's path.
 */
#include "app/launch/launch_options.h"

#include <QHostAddress>

#include "app/launch/settings_location.h"

namespace tvk {

namespace {

bool read_port(const QCommandLineParser& parser, const QString& name, std::uint16_t& port,
               bool allow_zero, QString& error) {
  if (!parser.isSet(name)) return true;
  bool ok = false;
  // toUInt reports signs and non-numbers through ok. 65535 is the highest port, and 0 passes only
  // with allow_zero, as for --local-port, where it means any port.
  const uint value = parser.value(name).toUInt(&ok);
  if (!ok || value > 65535 || (value == 0 && !allow_zero)) {
    error = QStringLiteral("--%1: not a port number: %2").arg(name, parser.value(name));
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool read_address(const QCommandLineParser& parser, const QString& name, std::string& address,
                  QString& error) {
  if (!parser.isSet(name)) return true;
  QHostAddress parsed;
  // QHostAddress also accepts IPv6, so the protocol check is what limits this to IPv4. The stored
  // text is QHostAddress's own form of the address, not the text as typed.
  if (!parsed.setAddress(parser.value(name)) || parsed.protocol() != QAbstractSocket::IPv4Protocol) {
    error = QStringLiteral("--%1: not an IPv4 address: %2").arg(name, parser.value(name));
    return false;
  }
  address = parsed.toString().toStdString();
  return true;
}

}  // namespace

void add_network_options(QCommandLineParser& parser) {
  parser.addOption({"broadcast", "Send broadcasts to <address> (default 255.255.255.255).", "address"});
  parser.addOption({"device-port", "Devices listen on <port> (default 50123).", "port"});
  parser.addOption({"local-port", "Bind the tool's socket to <port> (default 50124; 0: any).", "port"});
  parser.addOption({"bind", "Search through the interface with this local <address> (default: all).",
                    "address"});
  parser.addOption({"settings",
                    "Settings file (default: the program's name with .ini, next to the program, "
                    "or in ~/.config/tvk/ when installed).",
                    "file"});
}

std::optional<LaunchOptions> read_network_options(const QCommandLineParser& parser,
                                                  const QString& program_path, QString& error) {
  LaunchOptions options;
  NetworkEndpoints& e = options.endpoints;
  // The || chain stops at the first failure, so error holds just that option's message and later
  // options are not read.
  if (!read_address(parser, "broadcast", e.broadcast_address, error) ||
      !read_address(parser, "bind", e.bind_address, error) ||
      !read_port(parser, "device-port", e.device_port, false, error) ||
      !read_port(parser, "local-port", e.local_port, true, error))
    return std::nullopt;
  options.settings_path = parser.isSet("settings")
                              ? parser.value("settings").toStdString()
                              : settings_location_for(program_path.toStdString());
  return options;
}

}  // namespace tvk
