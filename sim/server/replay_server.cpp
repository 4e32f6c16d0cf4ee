#include "sim/server/replay_server.h"

#include <QTimer>
#include <algorithm>

#include "protocol/command_codes.h"
#include "sim/server/server_sockets.h"

namespace tvk::sim {

ReplayServer::ReplayServer(CaptureReplay replay, const ServerOptions& options, LogSink log,
                           QObject* parent)
    : QObject(parent),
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
  auto listener = std::make_unique<Listener>(Listener{std::make_unique<QUdpSocket>(), address});
  if (!bind_server_socket(*listener->socket, address, options_.port, error)) return false;
  Listener* bound = listener.get();
  listeners_.push_back(std::move(listener));
  connect(bound->socket.get(), &QUdpSocket::readyRead, this, [this, bound] { read_requests(*bound); });
  return true;
}

QUdpSocket& ReplayServer::socket_for(const Ipv4& reply_source, QUdpSocket& arrival) {
  for (const auto& listener : listeners_)
    if (listener->address == reply_source) return *listener->socket;
  return arrival;
}

void ReplayServer::read_requests(Listener& listener) {
  drain_datagrams(*listener.socket, [&](Bytes request, const QHostAddress& from, quint16 from_port) {
    for (Delivery& delivery : request_faults_.pass(std::move(request))) {
      QTimer::singleShot(static_cast<int>(delivery.extra_delay_ms), this,
                         [this, &listener, bytes = std::move(delivery.bytes), from, from_port] {
                           handle_request(listener, bytes, from, from_port);
                         });
    }
  });
}

void ReplayServer::handle_request(Listener& listener, const Bytes& request, const QHostAddress& from,
                                  quint16 from_port) {
  ReplayAnswer answer = replay_.answer(request);
  if (!options_.quiet) log_request(listener, request, from, from_port, answer);
  for (RecordedReply& reply : answer.replies) {
    QUdpSocket& socket = socket_for(reply.source, *listener.socket);
    QTimer::singleShot(static_cast<int>(reply.delay_ms), this,
                       [this, &socket, bytes = std::move(reply.bytes), from, from_port]() mutable {
                         send_faulty(socket, std::move(bytes), from, from_port);
                       });
  }
}

void ReplayServer::send_faulty(QUdpSocket& socket, Bytes datagram, const QHostAddress& to, quint16 port) {
  for (Delivery& delivery : faults_.pass(std::move(datagram))) {
    QTimer::singleShot(static_cast<int>(delivery.extra_delay_ms), this,
                       [&socket, bytes = std::move(delivery.bytes), to, port] {
                         socket.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qint64>(bytes.size()), to, port);
                       });
  }
}

void ReplayServer::log_request(const Listener& listener, const Bytes& request, const QHostAddress& from,
                               quint16 from_port, const ReplayAnswer& answer) const {
  std::string line = request_log_prefix(request, from, from_port, *listener.socket);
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
