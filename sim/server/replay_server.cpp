/*
 * Serves a CaptureReplay over UDP. start binds a listener on the listen address, adds one for each
 * recorded loopback device address, and logs each recorded device. Each arriving datagram passes
 * the request fault injector, and each Delivery it returns is answered through the replay after
 * that delivery's extra delay. Every recorded reply is scheduled after its recorded delay. It is
 * then sent through the reply fault injector, from the socket bound to its recorded source address
 * if there is one, otherwise from the socket the request arrived on.
 */
#include "sim/server/replay_server.h"

#include "sim/server/server_sockets.h"

namespace tvk::sim {

ReplayServer::ReplayServer(asio::io_context& loop, CaptureReplay replay, const ServerOptions& options,
                           LogSink log)
    : loop_(loop),
      scheduler_(loop),
      replay_(std::move(replay)),
      options_(options),
      log_(std::move(log)),
      faults_(options.seed, options.faults),
      request_faults_(options.seed ^ kRequestSeedMask, options.request_faults) {}

ReplayServer::~ReplayServer() = default;

bool ReplayServer::start(std::string& error) {
  if (!bind_listener(options_.listen_address, error)) return false;
  // With 0.0.0.0 the listen socket already takes every local address.
  for (const Ipv4& address : replay_.device_addresses()) {
    if (address == options_.listen_address || is_unspecified(options_.listen_address)) continue;
    if (!is_loopback(address)) {
      log_("not listening on " + ipv4_text(address) + " (not 127.x.x.x): its requests reach " +
           "the replay only through " + ipv4_text(options_.listen_address));
      continue;
    }
    // Failing to bind a recorded loopback address fails start as a whole.
    if (!bind_listener(address, error)) return false;
  }
  for (const RecordedDevice& device : replay_.devices()) {
    std::string line = "replaying " + format_mac(device.mac) + ", replies from";
    for (const Ipv4& address : device.addresses) line += " " + ipv4_text(address);
    log_(line);
  }
  return true;
}

bool ReplayServer::bind_listener(const Ipv4& address, std::string& error) {
  // Each listener is held through a unique_ptr, so the references captured by the receive and
  // scheduled handlers stay valid as listeners_ grows.
  auto listener = std::make_unique<Listener>(loop_);
  if (!bind_server_socket(listener->socket, address, options_.port, error)) return false;
  listener->address = address;
  Listener& bound = *listener;
  receive_datagrams(bound.socket, buffer_,
                    [this, &bound](const std::uint8_t* request, std::size_t size, const Endpoint& from) {
                      take_request(bound, request, size, from);
                    });
  listeners_.push_back(std::move(listener));
  return true;
}

asio::ip::udp::socket& ReplayServer::socket_for(const Ipv4& reply_source,
                                                asio::ip::udp::socket& arrival) {
  // Linear search over the bound listeners.
  for (const auto& listener : listeners_)
    if (listener->address == reply_source) return listener->socket;
  return arrival;
}

void ReplayServer::take_request(Listener& listener, const std::uint8_t* request, std::size_t size,
                                const Endpoint& from) {
  for (Delivery& delivery : request_faults_.pass(Bytes(request, request + size))) {
    scheduler_.call_after(delivery.extra_delay_ms,
                          [this, &listener, bytes = std::move(delivery.bytes), from] {
                            handle_request(listener, bytes, from);
                          });
  }
}

void ReplayServer::handle_request(Listener& listener, const Bytes& request, const Endpoint& from) {
  // The answer counts the occurrence even when quiet suppresses the log line.
  ReplayAnswer answer = replay_.answer(request);
  if (!options_.quiet) log_request(listener, request, from, answer);
  for (RecordedReply& reply : answer.replies) {
    asio::ip::udp::socket& socket = socket_for(reply.source, listener.socket);
    // The socket is captured by reference; it belongs to a listener that listeners_ holds for the
    // server's lifetime.
    scheduler_.call_after(reply.delay_ms, [this, &socket, bytes = std::move(reply.bytes), from]() mutable {
      send_faulty(socket, std::move(bytes), from);
    });
  }
}

void ReplayServer::send_faulty(asio::ip::udp::socket& socket, Bytes datagram, const Endpoint& to) {
  // The injector may drop, delay or repeat the datagram. Each resulting delivery is sent after its
  // own extra delay.
  for (Delivery& delivery : faults_.pass(std::move(datagram))) {
    scheduler_.call_after(delivery.extra_delay_ms, [&socket, bytes = std::move(delivery.bytes), to] {
      std::error_code ignored;  // like a real device's, a datagram not taken is lost
      socket.send_to(asio::buffer(bytes), to, 0, ignored);
    });
  }
}

void ReplayServer::log_request(const Listener& listener, const Bytes& request, const Endpoint& from,
                               const ReplayAnswer& answer) const {
  std::string line = request_log_prefix(request.data(), request.size(), from, listener.socket);
  // Example: the second request of one recorded twice with one reply logs "time 2 of 2 in the
  // capture: 1 reply".
  if (!answer.known) {
    line += ", not in the capture: no reply";
  } else {
    line += ", time " + std::to_string(answer.occurrence) + " of " + std::to_string(answer.recorded) +
            " in the capture: " + std::to_string(answer.replies.size()) +
            (answer.replies.size() == 1 ? " reply" : " replies");
  }
  log_(line);
}

}  // namespace tvk::sim
