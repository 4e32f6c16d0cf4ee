#pragma once
// The tool's UDP socket on standalone Asio, without Qt; it behaves as
// QtUdpTransport does (see qt_udp_transport.h for the reasons):
//  - bound to the local port on all IPv4 addresses, without address reuse,
//    so a second program on the same port is refused;
//  - without a bind address, a limited broadcast leaves once per up,
//    broadcast-capable interface from that interface's own address, and a
//    request carrying the MAC of a device that answered before leaves only
//    through the interface its answer came in on;
//  - with a bind address (--bind) the socket stays bound to all addresses,
//    so replies sent to the broadcast address still arrive, and every
//    datagram sent carries the bind address as its source (IP_PKTINFO);
//  - the arrival interface and the sender are read with each datagram
//    (current_arrival()), every datagram goes to the packet tap, and the
//    receive queue is enlarged to 1 MiB.
//
// The cost per datagram is kept small: when the socket turns readable every
// waiting datagram is read in a loop into one buffer owned by the transport
// (no allocation per datagram, the capture record is reused too), and a
// datagram is sent straight from the caller's bytes.
//
// On Windows the interface list and IP_PKTINFO are not used: a broadcast
// leaves the plain way, through the interface the routing table picks, the
// socket is bound to the bind address when one is given (a reply to the
// broadcast address is then lost, as it was with the Qt socket there), and
// the arrival interface stays empty.

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/asio/broadcast_interfaces.h"
#include "protocol/command_codes.h"
#include "protocol/datagram_transport.h"
#include "protocol/device_interfaces.h"
#include "protocol/frame.h"

namespace tvk {

class AsioUdpTransport final : public DatagramTransport {
 public:
  static constexpr int kWantedReceiveBufferBytes = 1 << 20;

  AsioUdpTransport(asio::io_context& loop, NetworkEndpoints endpoints);
  ~AsioUdpTransport() override;
  AsioUdpTransport(const AsioUdpTransport&) = delete;
  AsioUdpTransport& operator=(const AsioUdpTransport&) = delete;

  bool open(const Destination& destination, std::string& error) override;
  void close() override;
  bool is_open() const override { return socket_.is_open(); }
  void send(std::span<const std::uint8_t> datagram) override;
  void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override;
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }
  Arrival current_arrival() const override { return arrival_; }

  // The local port actually bound (useful with local port 0), 0 when closed.
  std::uint16_t bound_port() const { return bound_port_; }
  // The receive buffer the kernel granted at the last open, in bytes.
  int receive_buffer_size() const { return receive_buffer_size_; }
  const NetworkEndpoints& endpoints() const { return endpoints_; }
  // The interfaces the last broadcast was sent on; empty when the routing
  // table decides.
  const std::vector<BroadcastInterface>& broadcast_interfaces() const { return interfaces_; }

 private:
  using Address = asio::ip::address_v4;

  bool source_from_bind_address() const;
  bool sends_on_every_interface() const;
  void refresh_interfaces();
  void enlarge_receive_buffer();
  void wait_readable();
  void drain();
  int receive_one(bool& would_block);
  void deliver(int length);
  void send_to_address(const Address& to, std::span<const std::uint8_t> datagram);
  void send_on_interfaces(const Address& to, std::span<const std::uint8_t> datagram);
  void send_native(const Address& to, const Address& from, int interface_index,
                   std::span<const std::uint8_t> datagram);
  void tap_sent(const Address& from, const Address& to, std::span<const std::uint8_t> datagram);

  asio::io_context& loop_;
  NetworkEndpoints endpoints_;
  Address bind_address_;  // unspecified: none
  bool has_bind_address_ = false;
  asio::ip::udp::socket socket_;
  std::uint16_t bound_port_ = 0;
  Address remote_;
  ReceiveHandler handler_;
  int receive_buffer_size_ = 0;
  // Counts the opens: a drain stops when the handler closed or reopened
  // the socket, whose new wait is already armed.
  std::uint64_t generation_ = 0;

  // The receive buffer: one byte more than a datagram may have, so that a
  // larger one is told apart where the system cuts it silently (Windows).
  std::array<std::uint8_t, kReceiveBufferSize + 1> buffer_{};
  Address sender_;
  std::uint16_t sender_port_ = 0;
  Address destination_;
  int arrival_index_ = 0;
  Arrival arrival_;
  PacketRecord record_;  // reused for every datagram that goes to the tap

  std::vector<BroadcastInterface> interfaces_;
  std::chrono::steady_clock::time_point interfaces_read_{};
  bool interfaces_valid_ = false;
  DeviceInterfaces device_interfaces_;
  std::map<int, std::string> interface_names_;  // interface index -> name
};

}  // namespace tvk
