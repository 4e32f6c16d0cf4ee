/*
 * Helpers for the UDP server's text: a Qt address from an Ipv4, "address:port" text, and the start
 * of the log line for one received request, which names source, receiving socket, size, command
 * and target MAC.
 */
#include "sim/server/udp_text.h"

#include "protocol/command_codes.h"
#include "protocol/frame.h"

namespace tvk::sim {

QHostAddress to_qt(const Ipv4& address) {
  return QHostAddress(QString::fromStdString(ipv4_text(address)));
}

std::string endpoint_text(const QHostAddress& address, quint16 port) {
  return address.toString().toStdString() + ":" + std::to_string(port);
}

std::string request_log_prefix(const Bytes& request, const QHostAddress& from, quint16 from_port,
                               const QUdpSocket& arrival) {
  std::string line = "rx " + endpoint_text(from, from_port) + " > " +
                     endpoint_text(arrival.localAddress(), arrival.localPort()) + " " +
                     std::to_string(request.size()) + " bytes";
  // Byte 4 is the command; bytes 5 to 10 are the target MAC, so a MAC is shown only from 11 bytes
  // on, and never for a search, which carries no target.
  if (request.size() > 4) line += " cmd " + std::to_string(request[4]);
  if (request.size() > 4 && request[4] != cmd::Search && request.size() >= 11)
    line += " to " + format_mac(request.data() + 5);
  return line;
}

}  // namespace tvk::sim
