#pragma once
// The one UDP socket of the tool, as a small interface. The real one wraps
// QUdpSocket; tests plug in an in-memory network of simulated devices.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "protocol/addressing.h"
#include "protocol/packet_record.h"

namespace tvk {

// Where "broadcast" and the device port really point. The defaults are the
// protocol's; the demo and the tests point them at loopback.
struct NetworkEndpoints {
  std::string broadcast_address = "255.255.255.255";
  std::uint16_t device_port = 50123;
  std::uint16_t local_port = 50124;
  std::string bind_address;  // empty: all local IPv4 addresses
};

class DatagramTransport {
 public:
  // Called once per received datagram with its bytes; a receive error
  // (including a datagram larger than the receive buffer) comes with
  // length < 0 and no bytes.
  using ReceiveHandler = std::function<void(const std::uint8_t* bytes, int length)>;

  virtual ~DatagramTransport() = default;

  // Closes a previous socket, binds the local port and remembers the
  // destination. On failure returns false and fills error with the
  // platform's text.
  virtual bool open(const Destination& destination, std::string& error) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Sends to the destination of the last open().
  virtual void send(std::span<const std::uint8_t> datagram) = 0;
  // Sends to another destination over the same open socket, without
  // reopening it (several devices served at once share one socket).
  virtual void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) = 0;
  virtual void set_receive_handler(ReceiveHandler handler) = 0;

  // Where the datagram being handed to the receive handler came from; valid
  // only during that call. Transports that cannot tell leave it empty.
  struct Arrival {
    std::string interface_name;  // the network interface it came in on
    std::string sender_address;  // dotted IPv4 address
  };
  virtual Arrival current_arrival() const { return {}; }

  // Every datagram sent or received, as it went over the wire, goes to the
  // tap when one is set (a capture of the traffic).
  using PacketTap = std::function<void(const PacketRecord&)>;
  void set_packet_tap(PacketTap tap) { packet_tap_ = std::move(tap); }

 protected:
  void tap(const PacketRecord& packet) const {
    if (packet_tap_) packet_tap_(packet);
  }
  // Whether a tap is set: a transport builds the record only then.
  bool tapping() const { return static_cast<bool>(packet_tap_); }

 private:
  PacketTap packet_tap_;
};

}  // namespace tvk
