#pragma once
// Serves simulated devices over real UDP sockets, all from one Asio event
// loop. One socket on the listen address takes what the tool broadcasts
// (every device sees it); one more socket per loopback device address takes
// what the tool sends to that device itself, and a device that is given a
// new loopback address gets a socket there too. Requests pass one fault
// injector on the way in; replies leave after the device's answer delay
// through the socket the request came in on, towards the request's source
// address and port, and pass another.
//
// A simulator that serves hundreds of devices to a benchmark must cost
// little per request: each readable socket is drained in a loop into one
// buffer, a request goes only to the devices it is addressed to (a search
// to all), and without faults a request is handled and its replies are sent
// straight from where they were read and built, with no log line when
// quiet.

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/asio/asio_scheduler.h"
#include "sim/fault_injector.h"
#include "sim/server/server_options.h"
#include "sim/sim_device.h"

namespace tvk::sim {

class UdpDeviceServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  UdpDeviceServer(asio::io_context& loop, std::vector<SimDevice> devices,
                  const ServerOptions& options, LogSink log);
  ~UdpDeviceServer();
  UdpDeviceServer(const UdpDeviceServer&) = delete;
  UdpDeviceServer& operator=(const UdpDeviceServer&) = delete;

  // Binds every socket and logs one "serving ..." line per device.
  bool start(std::string& error);

  const std::vector<SimDevice>& devices() const { return devices_; }

 private:
  using Endpoint = asio::ip::udp::endpoint;
  struct Listener {
    explicit Listener(asio::io_context& loop) : socket(loop) {}
    asio::ip::udp::socket socket;
    std::optional<Ipv4> device_ip;  // empty: the listen socket, which every device hears
  };

  bool bind_listener(const Ipv4& address, std::optional<Ipv4> device_ip, std::string& error);
  void take_request(Listener& listener, const std::uint8_t* request, std::size_t size,
                    const Endpoint& from);
  bool has_listener_for(const Ipv4& address) const;
  void follow_address_changes();
  Listener* listener_for_device(const SimDevice& device);
  void handle_request(Listener& listener, const std::uint8_t* request, std::size_t size,
                      const Endpoint& from);
  bool hears(const Listener& listener, const SimDevice& device) const;
  void send_reply(Listener& listener, std::uint32_t delay_ms, Bytes datagram, const Endpoint& to);
  void send_faulty(Listener& listener, Bytes datagram, const Endpoint& to);
  void announce_names();
  void log_request(const Listener& listener, const std::uint8_t* request, std::size_t size,
                   const Endpoint& from, std::size_t replies) const;
  std::string serving_line(const SimDevice& device);

  asio::io_context& loop_;
  AsioScheduler scheduler_;
  std::vector<SimDevice> devices_;
  ServerOptions options_;
  LogSink log_;
  FaultInjector faults_;          // replies
  FaultInjector request_faults_;  // requests
  bool reply_faults_on_ = false;
  bool request_faults_on_ = false;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::optional<Endpoint> last_tool_;
  // The one receive buffer of every socket, and the replies to the request
  // in hand; both keep their memory from request to request.
  std::array<std::uint8_t, 65536> buffer_{};
  std::vector<TimedReply> replies_;
};

}  // namespace tvk::sim
