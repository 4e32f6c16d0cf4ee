#pragma once
// The tool's UDP socket on QUdpSocket. Bound to the local port on all IPv4
// addresses without address reuse, so a second program on the same port is
// refused. Each datagram-available notification drains every waiting
// datagram, one receive-handler call per datagram.
//
// Without a bind address a broadcast leaves on every interface: a limited
// broadcast sent the plain way leaves through one interface only (the one
// the routing table picks), so on a workstation with several network cards
// the devices behind the others would never be found. Each broadcast is
// sent once per up, broadcast-capable IPv4 interface instead (same bytes,
// same ports, from the interface's own address), and the one socket, bound
// to all addresses, takes the replies from all of them. The interface each
// device's datagrams come in on is remembered by the device's MAC, and a
// broadcast that carries that MAC (a command for that device) leaves through
// that interface only. With a broadcast address other than the limited one
// (a subnet, or loopback for the simulated devices) the routing table
// decides, as for unicast.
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

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <map>
#include <vector>

#include "protocol/datagram_transport.h"
#include "protocol/device_interfaces.h"
#include "protocol/frame.h"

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
  void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override;
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }
  Arrival current_arrival() const override { return arrival_; }

  // The local port actually bound (useful with local port 0), 0 when closed.
  quint16 bound_port() const;
  // The receive buffer the kernel granted at the last open, in bytes.
  int receive_buffer_size() const { return receive_buffer_size_; }
  const NetworkEndpoints& endpoints() const { return endpoints_; }

  // An interface a broadcast leaves on.
  struct BroadcastInterface {
    int index = 0;
    QString name;
    QHostAddress address;  // the interface's own IPv4 address
  };
  // The interfaces the last broadcast was sent on; empty when the routing
  // table decides (bind address, a broadcast address other than the
  // limited one, or no such interface).
  const std::vector<BroadcastInterface>& broadcast_interfaces() const { return interfaces_; }

 private:
  void drain_pending_datagrams();
  void enlarge_receive_buffer();
  bool source_from_bind_address() const;
  bool sends_on_every_interface() const;
  void refresh_interfaces();
  void send_to_address(const QHostAddress& to, std::span<const std::uint8_t> datagram);
  void send_on_interfaces(const QHostAddress& to, std::span<const std::uint8_t> datagram);
  void send_from_bind_address(const QHostAddress& to, std::span<const std::uint8_t> datagram);
  void learn_arrival(const QNetworkDatagram& datagram);
  void tap_sent(const QHostAddress& from, const QHostAddress& to,
                std::span<const std::uint8_t> datagram) const;

  NetworkEndpoints endpoints_;
  QHostAddress bind_address_;  // null: none, all local addresses
  QUdpSocket socket_;
  QHostAddress remote_address_;
  ReceiveHandler handler_;
  int receive_buffer_size_ = 0;

  std::vector<BroadcastInterface> interfaces_;
  QElapsedTimer interfaces_age_;
  DeviceInterfaces device_interfaces_;
  std::map<int, std::string> interface_names_;  // interface index -> name
  Arrival arrival_;
};

}  // namespace tvk
