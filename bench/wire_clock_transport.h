#pragma once
// Times a firmware update where it meets the socket: wraps the tool's
// transport and notes when the first prepare request is handed to the
// socket and when the socket hands over the last page acknowledgement.
// Costs two clock reads per datagram; the capture records of the real
// transport pass through to the tool's tap.

#include <chrono>

#include "protocol/command_codes.h"
#include "protocol/datagram_transport.h"

namespace tvk::bench {

class WireClockTransport final : public DatagramTransport {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WireClockTransport(DatagramTransport& inner) : inner_(inner) {
    inner_.set_packet_tap([this](const PacketRecord& packet) { tap(packet); });
  }
  ~WireClockTransport() override { inner_.set_packet_tap(nullptr); }

  void restart() { first_prepare_ = last_ack_ = Clock::time_point{}; }
  // From the first prepare request sent to the last page acknowledgement
  // received, in milliseconds.
  double wire_ms() const { return std::chrono::duration<double, std::milli>(last_ack_ - first_prepare_).count(); }

  bool open(const Destination& destination, std::string& error) override { return inner_.open(destination, error); }
  void close() override { inner_.close(); }
  bool is_open() const override { return inner_.is_open(); }
  void send(std::span<const std::uint8_t> datagram) override {
    note_sent(datagram);
    inner_.send(datagram);
  }
  void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override {
    note_sent(datagram);
    inner_.send_to(destination, datagram);
  }
  void set_receive_handler(ReceiveHandler handler) override {
    handler_ = std::move(handler);
    inner_.set_receive_handler([this](const std::uint8_t* bytes, int length) {
      if (length > 4 && bytes[4] == cmd::PageWrite) last_ack_ = Clock::now();
      if (handler_) handler_(bytes, length);
    });
  }
  Arrival current_arrival() const override { return inner_.current_arrival(); }

 private:
  void note_sent(std::span<const std::uint8_t> datagram) {
    if (datagram.size() > 4 && datagram[4] == cmd::FirmwarePrepare && first_prepare_ == Clock::time_point{})
      first_prepare_ = Clock::now();
  }

  DatagramTransport& inner_;
  ReceiveHandler handler_;
  Clock::time_point first_prepare_{}, last_ack_{};
};

}  // namespace tvk::bench
