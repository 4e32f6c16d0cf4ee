#pragma once
// Serves a capture over real UDP sockets: one socket on the listen address,
// and one on every other loopback address of the capture's devices (where
// requests went and replies came from). Each request gets the replies that
// followed it in the capture (see capture_replay.h), after their recorded
// delay, towards the request's source address and port, from the socket on
// the address the reply came from when there is one, else from the socket
// the request came in on. Requests and replies pass the fault injectors as
// with simulated devices.

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/fault_injector.h"
#include "sim/replay/capture_replay.h"
#include "sim/server/server_options.h"

namespace tvk::sim {

class ReplayServer : public QObject {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  ReplayServer(CaptureReplay replay, const ServerOptions& options, LogSink log,
               QObject* parent = nullptr);
  ~ReplayServer() override;

  // Binds every socket and logs one line per device of the capture.
  bool start(std::string& error);

 private:
  struct Listener {
    std::unique_ptr<QUdpSocket> socket;
    Ipv4 address{};
  };

  bool bind_listener(const Ipv4& address, std::string& error);
  QUdpSocket& socket_for(const Ipv4& reply_source, QUdpSocket& arrival);
  void read_requests(Listener& listener);
  void handle_request(Listener& listener, const Bytes& request, const QHostAddress& from,
                      quint16 from_port);
  void send_faulty(QUdpSocket& socket, Bytes datagram, const QHostAddress& to, quint16 port);
  void log_request(const Listener& listener, const Bytes& request, const QHostAddress& from,
                   quint16 from_port, const ReplayAnswer& answer) const;

  CaptureReplay replay_;
  ServerOptions options_;
  LogSink log_;
  FaultInjector faults_;          // replies
  FaultInjector request_faults_;  // requests
  std::vector<std::unique_ptr<Listener>> listeners_;
};

}  // namespace tvk::sim
