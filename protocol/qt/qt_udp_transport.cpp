#include "protocol/qt/qt_udp_transport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkInterface>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/command_codes.h"
#include "protocol/source_address_send.h"

namespace tvk {

namespace {

// Interfaces come and go (a cable, a VPN); the list is read again when it
// is older than this, but not for every page of a firmware update.
constexpr qint64 kInterfaceListLifetimeMs = 2000;

Ipv4Address ipv4_of(const QHostAddress& address) {
  bool ok = false;
  const quint32 value = address.toIPv4Address(&ok);
  if (!ok) return {};
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::int64_t unix_time_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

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
  return source_address_send_supported() && !bind_address_.isNull();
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
  if (destination.broadcast) refresh_interfaces();
  return true;
}

bool QtUdpTransport::sends_on_every_interface() const {
  return bind_address_.isNull() && endpoints_.broadcast_address == kLimitedBroadcast;
}

// The up, running, broadcast-capable interfaces with an IPv4 address;
// loopback never carries a limited broadcast.
void QtUdpTransport::refresh_interfaces() {
  if (!sends_on_every_interface()) {
    interfaces_.clear();
    return;
  }
  if (interfaces_age_.isValid() && !interfaces_age_.hasExpired(kInterfaceListLifetimeMs)) return;
  interfaces_age_.start();
  interfaces_.clear();
  for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
    const auto flags = nic.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        !flags.testFlag(QNetworkInterface::CanBroadcast) || flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull()) continue;
      interfaces_.push_back({nic.index(), nic.name(), entry.ip()});
      break;  // one datagram per interface, from its first address
    }
  }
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
  send_to_address(remote_address_, datagram);
}

void QtUdpTransport::send_to(const Destination& destination, std::span<const std::uint8_t> datagram) {
  const std::string& remote = destination.broadcast ? endpoints_.broadcast_address : destination.address;
  send_to_address(QHostAddress(QString::fromStdString(remote)), datagram);
}

void QtUdpTransport::send_to_address(const QHostAddress& to, std::span<const std::uint8_t> datagram) {
  // An unbound QUdpSocket would bind itself to a random port; a closed
  // socket sends nothing instead.
  if (!is_open()) return;
  if (source_from_bind_address()) {
    send_from_bind_address(to, datagram);
    return;
  }
  if (to == QHostAddress(QHostAddress::Broadcast) && !interfaces_.empty()) {
    send_on_interfaces(to, datagram);
    return;
  }
  socket_.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                        static_cast<qint64>(datagram.size()), to, endpoints_.device_port);
  tap_sent(QHostAddress(QHostAddress::AnyIPv4), to, datagram);
}

// A request for a device that answered before leaves through the interface
// its answer came in on; everything else (the search) through every one.
void QtUdpTransport::send_on_interfaces(const QHostAddress& to, std::span<const std::uint8_t> datagram) {
  const int only_index = device_interfaces_.only_interface_for(datagram, [&](int index) {
    return std::any_of(interfaces_.begin(), interfaces_.end(),
                       [&](const BroadcastInterface& nic) { return nic.index == index; });
  });
  const QByteArray bytes(reinterpret_cast<const char*>(datagram.data()),
                         static_cast<qsizetype>(datagram.size()));
  for (const BroadcastInterface& nic : interfaces_) {
    if (only_index != 0 && nic.index != only_index) continue;
    QNetworkDatagram out(bytes, to, endpoints_.device_port);
    out.setInterfaceIndex(static_cast<uint>(nic.index));
    out.setSender(nic.address);
    socket_.writeDatagram(out);
    tap_sent(nic.address, to, datagram);
  }
}

void QtUdpTransport::tap_sent(const QHostAddress& from, const QHostAddress& to,
                              std::span<const std::uint8_t> datagram) const {
  PacketRecord packet;
  packet.direction = PacketRecord::Direction::Sent;
  packet.unix_time_us = unix_time_us();
  packet.source = ipv4_of(from);
  packet.source_port = socket_.localPort();
  packet.destination = ipv4_of(to);
  packet.destination_port = endpoints_.device_port;
  packet.payload.assign(datagram.begin(), datagram.end());
  tap(packet);
}

// One datagram with the bind address as its source (see the header).
void QtUdpTransport::send_from_bind_address(const QHostAddress& to_host,
                                            std::span<const std::uint8_t> datagram) {
  bool ok = false;
  const quint32 to_address = to_host.toIPv4Address(&ok);
  if (!ok) return;
  send_from_source(static_cast<int>(socket_.socketDescriptor()), to_address, endpoints_.device_port,
                   bind_address_.toIPv4Address(), 0, datagram);
  tap_sent(bind_address_, to_host, datagram);
}

// Reads every waiting datagram. The handler may close (and reopen) the
// socket, so the state is checked before each read.
void QtUdpTransport::drain_pending_datagrams() {
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  while (is_open() && socket_.hasPendingDatagrams()) {
    const qint64 size = socket_.pendingDatagramSize();
    const QNetworkDatagram datagram = socket_.receiveDatagram(kReceiveBufferSize);
    const bool failed = !datagram.isValid() || size > kReceiveBufferSize;  // error, or does not fit
    const QByteArray data = datagram.data();
    const int length = static_cast<int>(std::min<qsizetype>(data.size(), kReceiveBufferSize));
    if (!failed) {
      std::copy_n(data.constData(), length, reinterpret_cast<char*>(buffer.data()));
      learn_arrival(datagram);
      PacketRecord packet;
      packet.direction = PacketRecord::Direction::Received;
      packet.unix_time_us = unix_time_us();
      packet.source = ipv4_of(datagram.senderAddress());
      packet.source_port = static_cast<std::uint16_t>(datagram.senderPort());
      packet.destination = ipv4_of(datagram.destinationAddress());
      packet.destination_port = socket_.localPort();
      packet.payload.assign(buffer.begin(), buffer.begin() + length);
      tap(packet);
    }
    if (handler_) {
      if (failed)
        handler_(nullptr, -1);
      else
        handler_(buffer.data(), length);
    }
    arrival_ = {};
    if (!datagram.isValid()) break;  // the error may stay pending; the next notification retries
  }
}

// Where the datagram came from, for the receive handler; and the interface
// of the device that sent it, for its next broadcast.
void QtUdpTransport::learn_arrival(const QNetworkDatagram& datagram) {
  arrival_.sender_address = datagram.senderAddress().toString().toStdString();
  arrival_.interface_name.clear();
  const int index = datagram.interfaceIndex();
  if (index <= 0) return;
  auto name = interface_names_.find(index);
  if (name == interface_names_.end())
    name = interface_names_
               .emplace(index, QNetworkInterface::interfaceNameFromIndex(index).toStdString())
               .first;
  arrival_.interface_name = name->second;
  const QByteArray data = datagram.data();
  device_interfaces_.learn({reinterpret_cast<const std::uint8_t*>(data.constData()),
                            static_cast<std::size_t>(data.size())},
                           index);
}

}  // namespace tvk
