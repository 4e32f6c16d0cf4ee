#pragma once
// A transport that records what the engine does with the socket and lets a
// test hand it datagrams. Its packet tap sees them as from the tool's
// address (tool_address, port 50124) to the device port 50123 of the
// device or of the broadcast address, and delivered datagrams as coming
// from peer_address port 50123; each datagram is 1 ms after the one before.
// Like the real socket, a closed transport neither sends nor receives:
// datagrams sent or delivered while it is closed are lost (and counted),
// unseen by `sent` and by the tap.

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/datagram_transport.h"

namespace tvk::test {

class FakeTransport final : public DatagramTransport {
 public:
  struct Sent {
    Destination destination;
    std::vector<std::uint8_t> bytes;
  };

  bool open(const Destination& destination, std::string& error) override {
    ++opens;
    if (!fail_open_with.empty()) {
      error = fail_open_with;
      return false;
    }
    open_ = true;
    destination_ = destination;
    return true;
  }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  void send(std::span<const std::uint8_t> datagram) override { send_to(destination_, datagram); }
  void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override {
    if (!open_) {
      ++sends_while_closed;
      return;
    }
    sent.push_back({destination, {datagram.begin(), datagram.end()}});
    Ipv4Address to{255, 255, 255, 255};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!destination.broadcast &&
        std::sscanf(destination.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4)
      to = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(d)};
    tap_packet(PacketRecord::Direction::Sent, tool_address, kLocalPort, to, kDevicePort,
               sent.back().bytes);
  }
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }

  void deliver(const std::vector<std::uint8_t>& bytes) {
    if (!open_) {
      ++lost_while_closed;
      return;
    }
    tap_packet(PacketRecord::Direction::Received, peer_address, kDevicePort, tool_address, kLocalPort,
               bytes);
    handler_(bytes.data(), static_cast<int>(bytes.size()));
  }
  void deliver_error() {
    if (open_) handler_(nullptr, -1);
  }

  std::vector<Sent> sent;
  int opens = 0;
  int lost_while_closed = 0;  // datagrams delivered while closed
  int sends_while_closed = 0;  // datagrams the closed socket did not send
  std::string fail_open_with;
  Ipv4Address tool_address{127, 0, 0, 1};
  Ipv4Address peer_address{127, 0, 1, 1};
  std::int64_t clock_us = 1'700'000'000'000'000;  // the tap's time of the next datagram

 private:
  void tap_packet(PacketRecord::Direction direction, const Ipv4Address& from, std::uint16_t from_port,
                  const Ipv4Address& to, std::uint16_t to_port, const std::vector<std::uint8_t>& bytes) {
    PacketRecord packet{direction, clock_us, from, from_port, to, to_port, bytes};
    clock_us += 1000;
    tap(packet);
  }

  bool open_ = false;
  Destination destination_;
  ReceiveHandler handler_;
};

// A datagram "TVK", version, command, MAC, payload, checksum.
inline std::vector<std::uint8_t> make_datagram(std::uint8_t version, std::uint8_t command,
                                               const std::array<std::uint8_t, 6>& mac,
                                               std::vector<std::uint8_t> payload = {}) {
  std::vector<std::uint8_t> d{'T', 'V', 'K', version, command};
  d.insert(d.end(), mac.begin(), mac.end());
  d.insert(d.end(), payload.begin(), payload.end());
  std::uint8_t sum = 0;
  for (auto b : d) sum ^= b;
  d.push_back(sum);
  return d;
}

}  // namespace tvk::test
