#include "protocol/qt/qt_udp_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QVariant>
#include <array>

#include "protocol/command_codes.h"

namespace tvk {

QtUdpTransport::QtUdpTransport(NetworkEndpoints endpoints, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)) {
  connect(&socket_, &QUdpSocket::readyRead, this, &QtUdpTransport::drain_pending_datagrams);
}

QtUdpTransport::~QtUdpTransport() { close(); }

QHostAddress QtUdpTransport::bind_address() const {
  if (endpoints_.bind_address.empty()) return QHostAddress(QHostAddress::AnyIPv4);
  return QHostAddress(QString::fromStdString(endpoints_.bind_address));
}

bool QtUdpTransport::open(const Destination& destination, std::string& error) {
  close();
  if (!socket_.bind(bind_address(), endpoints_.local_port, QAbstractSocket::DontShareAddress)) {
    error = "UDP port " + std::to_string(endpoints_.local_port) +
            " cannot be opened: " + socket_.errorString().toStdString() +
            "\r\nIs another program using it?";
    socket_.close();
    return false;
  }
  const std::string& remote =
      destination.broadcast ? endpoints_.broadcast_address : destination.address;
  remote_address_ = QHostAddress(QString::fromStdString(remote));
  enlarge_receive_buffer();
  return true;
}

// Asks for a 1 MiB receive queue. When the kernel caps the request (Linux:
// net.core.rmem_max) and we run as root, SO_RCVBUFFORCE goes past the cap.
void QtUdpTransport::enlarge_receive_buffer() {
  socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                          kWantedReceiveBufferBytes);
  receive_buffer_size_ =
      socket_.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
#ifdef SO_RCVBUFFORCE
  if (receive_buffer_size_ < kWantedReceiveBufferBytes && ::geteuid() == 0) {
    const int wanted = kWantedReceiveBufferBytes;
    const auto fd = static_cast<int>(socket_.socketDescriptor());
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) == 0)
      receive_buffer_size_ =
          socket_.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
  }
#endif
}

void QtUdpTransport::close() {
  if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.close();
}

bool QtUdpTransport::is_open() const { return socket_.state() == QAbstractSocket::BoundState; }

quint16 QtUdpTransport::bound_port() const { return is_open() ? socket_.localPort() : 0; }

void QtUdpTransport::send(std::span<const std::uint8_t> datagram) {
  // An unbound QUdpSocket would bind itself to a random port; a closed
  // socket sends nothing instead.
  if (!is_open()) return;
  socket_.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                        static_cast<qint64>(datagram.size()), remote_address_,
                        endpoints_.device_port);
}

// Reads every waiting datagram. The handler may close (and reopen) the
// socket, so the state is checked before each read.
void QtUdpTransport::drain_pending_datagrams() {
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  while (is_open() && socket_.hasPendingDatagrams()) {
    const qint64 size = socket_.pendingDatagramSize();
    const qint64 read = socket_.readDatagram(reinterpret_cast<char*>(buffer.data()),
                                             static_cast<qint64>(buffer.size()));
    const bool failed = read < 0 || size > kReceiveBufferSize;  // error, or does not fit
    if (handler_) {
      if (failed)
        handler_(nullptr, -1);
      else
        handler_(buffer.data(), static_cast<int>(read));
    }
    if (read < 0) break;  // the error may stay pending; the next notification retries
  }
}

}  // namespace tvk
