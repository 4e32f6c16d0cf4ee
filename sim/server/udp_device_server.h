#pragma once
// Serves simulated devices over real UDP sockets. One socket on the listen
// address takes what the tool broadcasts (every device sees it); one more
// socket per loopback device address takes what the tool sends to that
// device itself, and a device that is given a new loopback address gets a
// socket there too. Requests pass one fault injector on the way in; replies
// leave after the device's answer delay through the socket the request came
// in on, towards the request's source address and port, and pass another.

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault_injector.h"
#include "sim/server/server_options.h"
#include "sim/sim_device.h"

namespace tvk::sim {

class UdpDeviceServer : public QObject {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  UdpDeviceServer(std::vector<SimDevice> devices, const ServerOptions& options, LogSink log,
                  QObject* parent = nullptr);
  ~UdpDeviceServer() override;

  // Binds every socket and logs one "serving ..." line per device.
  bool start(std::string& error);

  const std::vector<SimDevice>& devices() const { return devices_; }

 private:
  struct Listener {
    std::unique_ptr<QUdpSocket> socket;
    std::optional<Ipv4> device_ip;  // empty: the listen socket, which every device hears
  };

  bool bind_listener(const Ipv4& address, std::optional<Ipv4> device_ip, std::string& error);
  bool has_listener_for(const Ipv4& address) const;
  void follow_address_changes();
  Listener* listener_for_device(const SimDevice& device);
  void read_requests(Listener& listener);
  void handle_request(Listener& listener, const Bytes& request, const QHostAddress& from,
                      quint16 from_port);
  bool hears(const Listener& listener, const SimDevice& device) const;
  void send_faulty(QUdpSocket& socket, Bytes datagram, const QHostAddress& to, quint16 port);
  void send_later(std::uint32_t delay_ms, QUdpSocket& socket, Bytes datagram,
                  const QHostAddress& to, quint16 port);
  void announce_names();
  void log_request(const Listener& listener, const Bytes& request, const QHostAddress& from,
                   quint16 from_port, std::size_t replies) const;
  std::string serving_line(const SimDevice& device);

  std::vector<SimDevice> devices_;
  ServerOptions options_;
  LogSink log_;
  FaultInjector faults_;          // replies
  FaultInjector request_faults_;  // requests
  std::vector<std::unique_ptr<Listener>> listeners_;
  QTimer name_timer_;
  std::optional<std::pair<QHostAddress, quint16>> last_tool_;
};

}  // namespace tvk::sim
