#include "protocol/qt/qt_udp_transport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QVariant>
#include <array>
#include <cerrno>
#include <cstring>

#include "protocol/command_codes.h"

namespace tvk {

QtUdpTransport::QtUdpTransport(NetworkEndpoints endpoints, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)) {
  if (!endpoints_.bind_address.empty()) {
    bind_address_ = QHostAddress(QString::fromStdString(endpoints_.bind_address));
    if (bind_address_ == QHostAddress(QHostAddress::AnyIPv4)) bind_address_.clear();
  }
  connect(&socket_, &QUdpSocket::readyRead, this, &QtUdpTransport::drain_pending_datagrams);
}

QtUdpTransport::~QtUdpTransport() { close(); }

bool QtUdpTransport::source_from_bind_address() const {
#ifdef __linux__
  return !bind_address_.isNull();
#else
  return false;
#endif
}

bool QtUdpTransport::open(const Destination& destination, std::string& error) {
  close();
  if (source_from_bind_address()) {
    // Sending from the bind address works only if it is one of ours, which
    // a bind to it tells, as it did when the socket itself was bound there.
    QUdpSocket probe;
    if (!probe.bind(bind_address_, 0, QAbstractSocket::DontShareAddress)) {
      error = "Local address " + endpoints_.bind_address +
              " cannot be used: " + probe.errorString().toStdString();
      return false;
    }
  }
  const QHostAddress local =
      bind_address_.isNull() || source_from_bind_address() ? QHostAddress(QHostAddress::AnyIPv4) : bind_address_;
  if (!socket_.bind(local, endpoints_.local_port, QAbstractSocket::DontShareAddress)) {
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
  if (source_from_bind_address()) {
    send_from_bind_address(datagram);
    return;
  }
  socket_.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                        static_cast<qint64>(datagram.size()), remote_address_,
                        endpoints_.device_port);
}

// One datagram with the bind address as its source (see the header). Like
// writeDatagram, a datagram the system does not take is lost.
void QtUdpTransport::send_from_bind_address(std::span<const std::uint8_t> datagram) {
#ifdef __linux__
  bool ok = false;
  const quint32 to_address = remote_address_.toIPv4Address(&ok);
  if (!ok) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(endpoints_.device_port);
  to.sin_addr.s_addr = htonl(to_address);

  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = htonl(bind_address_.toIPv4Address());
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof info)] = {};
  iovec part{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  msghdr message{};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof info);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);

  const auto fd = static_cast<int>(socket_.socketDescriptor());
  while (::sendmsg(fd, &message, 0) < 0 && errno == EINTR) {
  }
#else
  (void)datagram;
#endif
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
