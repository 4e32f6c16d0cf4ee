#pragma once
// Serves a capture over real UDP sockets, from one Asio event loop: one
// socket on the listen address, and one on every other loopback address of
// the capture's devices (where requests went and replies came from). Each
// request gets the replies that followed it in the capture (see
// capture_replay.h), after their recorded delay, towards the request's
// source address and port, from the socket on the address the reply came
// from when there is one, else from the socket the request came in on.
// Requests and replies pass the fault injectors as with simulated devices.

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/asio/asio_scheduler.h"
#include "sim/fault_injector.h"
#include "sim/replay/capture_replay.h"
#include "sim/server/server_options.h"

namespace tvk::sim {

class ReplayServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  ReplayServer(asio::io_context& loop, CaptureReplay replay, const ServerOptions& options, LogSink log);
  ~ReplayServer();
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  // Binds every socket and logs one line per device of the capture.
  bool start(std::string& error);

 private:
  using Endpoint = asio::ip::udp::endpoint;
  struct Listener {
    explicit Listener(asio::io_context& loop) : socket(loop) {}
    asio::ip::udp::socket socket;
    Ipv4 address{};
  };

  bool bind_listener(const Ipv4& address, std::string& error);
  asio::ip::udp::socket& socket_for(const Ipv4& reply_source, asio::ip::udp::socket& arrival);
  void take_request(Listener& listener, const std::uint8_t* request, std::size_t size,
                    const Endpoint& from);
  void handle_request(Listener& listener, const Bytes& request, const Endpoint& from);
  void send_faulty(asio::ip::udp::socket& socket, Bytes datagram, const Endpoint& to);
  void log_request(const Listener& listener, const Bytes& request, const Endpoint& from,
                   const ReplayAnswer& answer) const;

  asio::io_context& loop_;
  AsioScheduler scheduler_;
  CaptureReplay replay_;
  ServerOptions options_;
  LogSink log_;
  FaultInjector faults_;          // replies
  FaultInjector request_faults_;  // requests
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::array<std::uint8_t, 65536> buffer_{};  // every socket's receive buffer
};

}  // namespace tvk::sim
