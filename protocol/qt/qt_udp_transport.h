#pragma once
// The tool's UDP socket on QUdpSocket. Bound to the local port on all IPv4
// addresses without address reuse, so a second program on the same port is
// refused. Each datagram-available notification drains every waiting
// datagram, one receive-handler call per datagram.
//
// A bind address (--bind) chooses the interface to search on. The socket
// stays bound to all addresses even then: a device that answers to the
// broadcast address reaches only a socket bound to all addresses (or to
// that broadcast address), never one bound to a unicast address, so binding
// to the chosen address would lose those replies. The choice goes into each
// datagram sent instead: its source address is the bind address (IP_PKTINFO
// on Linux). Linux sends a limited broadcast from a given source address
// out of the interface that owns that address, and a unicast datagram
// along its route from that source, just as from a socket bound to the
// address; so requests leave through the chosen interface only, and every
// reply arrives, whatever address it was sent to. (SO_BINDTODEVICE would
// also work but needs privileges on older kernels and drops datagrams
// addressed to us that come in through another interface.) Elsewhere the
// socket is bound to the bind address as before.

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include "protocol/datagram_transport.h"

namespace tvk {

class QtUdpTransport : public QObject, public DatagramTransport {
  Q_OBJECT

 public:
  // A burst of replies (a whole network answering three search requests, an
  // EEPROM transfer) must fit the kernel's queue while the UI thread is busy.
  static constexpr int kWantedReceiveBufferBytes = 1 << 20;

  explicit QtUdpTransport(NetworkEndpoints endpoints, QObject* parent = nullptr);
  ~QtUdpTransport() override;

  bool open(const Destination& destination, std::string& error) override;
  void close() override;
  bool is_open() const override;
  void send(std::span<const std::uint8_t> datagram) override;
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }

  // The local port actually bound (useful with local port 0), 0 when closed.
  quint16 bound_port() const;
  // The receive buffer the kernel granted at the last open, in bytes.
  int receive_buffer_size() const { return receive_buffer_size_; }
  const NetworkEndpoints& endpoints() const { return endpoints_; }

 private:
  void drain_pending_datagrams();
  void enlarge_receive_buffer();
  bool source_from_bind_address() const;
  void send_from_bind_address(std::span<const std::uint8_t> datagram);

  NetworkEndpoints endpoints_;
  QHostAddress bind_address_;  // null: none, all local addresses
  QUdpSocket socket_;
  QHostAddress remote_address_;
  ReceiveHandler handler_;
  int receive_buffer_size_ = 0;
};

}  // namespace tvk
