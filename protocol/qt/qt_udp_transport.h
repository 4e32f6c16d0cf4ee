#pragma once
// The tool's UDP socket on QUdpSocket. Bound to the local port on all IPv4
// addresses (or one bind address) without address reuse, so a second
// program on the same port is refused. Each datagram-available notification
// drains every waiting datagram, one receive-handler call per datagram.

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
  QHostAddress bind_address() const;

  NetworkEndpoints endpoints_;
  QUdpSocket socket_;
  QHostAddress remote_address_;
  ReceiveHandler handler_;
  int receive_buffer_size_ = 0;
};

}  // namespace tvk
