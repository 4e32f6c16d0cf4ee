#include "sim/server/server_sockets.h"

#include <algorithm>

#include "protocol/command_codes.h"
#include "protocol/frame.h"

namespace tvk::sim {

QHostAddress to_qt(const Ipv4& address) {
  return QHostAddress(QString::fromStdString(ipv4_text(address)));
}

bool bind_server_socket(QUdpSocket& socket, const Ipv4& address, std::uint16_t port,
                        std::string& error) {
  if (socket.bind(to_qt(address), port, QAbstractSocket::DontShareAddress)) return true;
  error = "cannot bind " + ipv4_text(address) + ":" + std::to_string(port) + ": " +
          socket.errorString().toStdString();
  return false;
}

void drain_datagrams(QUdpSocket& socket, const DatagramSink& sink) {
  while (socket.hasPendingDatagrams()) {
    Bytes datagram(static_cast<std::size_t>(std::max<qint64>(socket.pendingDatagramSize(), 0)));
    QHostAddress from;
    quint16 from_port = 0;
    const qint64 read = socket.readDatagram(reinterpret_cast<char*>(datagram.data()),
                                            static_cast<qint64>(datagram.size()), &from, &from_port);
    if (read < 0) break;
    datagram.resize(static_cast<std::size_t>(read));
    sink(std::move(datagram), from, from_port);
  }
}

std::string endpoint_text(const QHostAddress& address, quint16 port) {
  return address.toString().toStdString() + ":" + std::to_string(port);
}

std::string request_log_prefix(const Bytes& request, const QHostAddress& from, quint16 from_port,
                               const QUdpSocket& arrival) {
  std::string line = "rx " + endpoint_text(from, from_port) + " > " +
                     endpoint_text(arrival.localAddress(), arrival.localPort()) + " " +
                     std::to_string(request.size()) + " bytes";
  if (request.size() > 4) line += " cmd " + std::to_string(request[4]);
  if (request.size() > 4 && request[4] != cmd::Search && request.size() >= 11)
    line += " to " + format_mac(request.data() + 5);
  return line;
}

}  // namespace tvk::sim
