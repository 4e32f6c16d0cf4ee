#pragma once
// A transport that records what the engine does with the socket and lets a
// test hand it datagrams.

#include <string>
#include <vector>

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
    sent.push_back({destination, {datagram.begin(), datagram.end()}});
  }
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }

  void deliver(const std::vector<std::uint8_t>& bytes) {
    handler_(bytes.data(), static_cast<int>(bytes.size()));
  }
  void deliver_error() { handler_(nullptr, -1); }

  std::vector<Sent> sent;
  int opens = 0;
  std::string fail_open_with;

 private:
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
