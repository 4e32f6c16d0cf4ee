#include "sim/server/udp_device_server.h"

#include <algorithm>
#include <set>

#include "discovery/tvk_udp.h"
#include "protocol/command_codes.h"
#include "sim/server/server_sockets.h"

namespace tvk::sim {

namespace {

// The list entry the tool will show for the device, from its own search reply.
std::string list_text(const SimDevice& device) {
  DeviceTable table;
  const Bytes reply = device.search_reply();
  decode_search_reply(table, Datagram{reply.data(), static_cast<int>(reply.size())}, false);
  return device_list_text(table.records[0]);
}

}  // namespace

UdpDeviceServer::UdpDeviceServer(std::vector<SimDevice> devices, const ServerOptions& options,
                                 LogSink log, QObject* parent)
    : QObject(parent),
      devices_(std::move(devices)),
      options_(options),
      log_(std::move(log)),
      faults_(options.seed, options.faults),
      request_faults_(options.seed ^ kRequestSeedMask, options.request_faults) {
  connect(&name_timer_, &QTimer::timeout, this, &UdpDeviceServer::announce_names);
}

UdpDeviceServer::~UdpDeviceServer() = default;

bool UdpDeviceServer::start(std::string& error) {
  if (!bind_listener(options_.listen_address, std::nullopt, error)) return false;
  // With 0.0.0.0 the listen socket already takes every local address.
  if (!is_unspecified(options_.listen_address)) {
    std::set<Ipv4> bound{options_.listen_address};
    for (const SimDevice& device : devices_) {
      const Ipv4& ip = device.profile().ip;
      if (!is_loopback(ip) || !bound.insert(ip).second) continue;
      if (!bind_listener(ip, ip, error)) return false;
    }
  }
  for (const SimDevice& device : devices_) log_(serving_line(device));
  if (options_.name_interval_ms > 0) name_timer_.start(static_cast<int>(options_.name_interval_ms));
  return true;
}

bool UdpDeviceServer::bind_listener(const Ipv4& address, std::optional<Ipv4> device_ip,
                                    std::string& error) {
  auto listener = std::make_unique<Listener>(Listener{std::make_unique<QUdpSocket>(), device_ip});
  if (!bind_server_socket(*listener->socket, address, options_.port, error)) return false;
  Listener* bound = listener.get();
  listeners_.push_back(std::move(listener));
  connect(bound->socket.get(), &QUdpSocket::readyRead, this,
          [this, bound] { read_requests(*bound); });
  return true;
}

bool UdpDeviceServer::has_listener_for(const Ipv4& address) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const auto& listener) { return listener->device_ip == address; });
}

// A saved configuration can move a device to another address; the device
// then hears only that address (and the listen socket).
void UdpDeviceServer::follow_address_changes() {
  if (is_unspecified(options_.listen_address)) return;
  for (const SimDevice& device : devices_) {
    const Ipv4& ip = device.profile().ip;
    if (!is_loopback(ip) || ip == options_.listen_address || has_listener_for(ip)) continue;
    std::string error;
    if (bind_listener(ip, ip, error))
      log_("now also on " + ipv4_text(ip) + " for " + format_mac(device.mac()));
    else
      log_(error);
  }
}

bool UdpDeviceServer::hears(const Listener& listener, const SimDevice& device) const {
  return !listener.device_ip || *listener.device_ip == device.profile().ip;
}

UdpDeviceServer::Listener* UdpDeviceServer::listener_for_device(const SimDevice& device) {
  for (const auto& listener : listeners_)
    if (listener->device_ip && *listener->device_ip == device.profile().ip) return listener.get();
  return listeners_.front().get();
}

std::string UdpDeviceServer::serving_line(const SimDevice& device) {
  const QUdpSocket& socket = *listener_for_device(device)->socket;
  return "serving " + format_mac(device.mac()) + " " + device.ip_text() + " " + list_text(device) +
         " on " + endpoint_text(socket.localAddress(), socket.localPort());
}

void UdpDeviceServer::read_requests(Listener& listener) {
  drain_datagrams(*listener.socket, [&](Bytes request, const QHostAddress& from, quint16 from_port) {
    for (Delivery& delivery : request_faults_.pass(std::move(request))) {
      if (delivery.extra_delay_ms == 0) {
        handle_request(listener, delivery.bytes, from, from_port);
        continue;
      }
      QTimer::singleShot(static_cast<int>(delivery.extra_delay_ms), this,
                         [this, &listener, bytes = std::move(delivery.bytes), from, from_port] {
                           handle_request(listener, bytes, from, from_port);
                         });
    }
  });
}

void UdpDeviceServer::handle_request(Listener& listener, const Bytes& request,
                                     const QHostAddress& from, quint16 from_port) {
  last_tool_ = std::make_pair(from, from_port);
  std::vector<TimedReply> replies;
  for (SimDevice& device : devices_) {
    if (!hears(listener, device)) continue;
    for (TimedReply& reply : device.respond(request.data(), static_cast<int>(request.size())))
      replies.push_back(std::move(reply));
  }
  if (!options_.quiet) log_request(listener, request, from, from_port, replies.size());
  // A device given a new address hears it before the tool learns of it.
  follow_address_changes();
  for (TimedReply& reply : replies)
    send_later(reply.delay_ms, *listener.socket, std::move(reply.bytes), from, from_port);
}

// The reply faults meet a reply when the device sends it.
void UdpDeviceServer::send_later(std::uint32_t delay_ms, QUdpSocket& socket, Bytes datagram,
                                 const QHostAddress& to, quint16 port) {
  if (delay_ms == 0) {
    send_faulty(socket, std::move(datagram), to, port);
    return;
  }
  QTimer::singleShot(static_cast<int>(delay_ms), this,
                     [this, &socket, bytes = std::move(datagram), to, port]() mutable {
                       send_faulty(socket, std::move(bytes), to, port);
                     });
}

void UdpDeviceServer::send_faulty(QUdpSocket& socket, Bytes datagram, const QHostAddress& to,
                                  quint16 port) {
  for (Delivery& delivery : faults_.pass(std::move(datagram))) {
    auto send = [&socket, bytes = std::move(delivery.bytes), to, port] {
      socket.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qint64>(bytes.size()), to, port);
    };
    if (delivery.extra_delay_ms == 0)
      send();
    else
      QTimer::singleShot(static_cast<int>(delivery.extra_delay_ms), this, send);
  }
}

// Product-1 devices announce their name now and then; the datagram goes to
// the notify address, or else to the last tool that sent a request.
void UdpDeviceServer::announce_names() {
  std::optional<std::pair<QHostAddress, quint16>> target = last_tool_;
  if (options_.notify)
    target = std::make_pair(to_qt(options_.notify->address), options_.notify->port);
  if (!target) return;
  for (const SimDevice& device : devices_) {
    if (device.profile().product_id != 1) continue;
    send_faulty(*listener_for_device(device)->socket, device.name_datagram(), target->first,
                target->second);
  }
}

void UdpDeviceServer::log_request(const Listener& listener, const Bytes& request,
                                  const QHostAddress& from, quint16 from_port,
                                  std::size_t replies) const {
  std::string line = request_log_prefix(request, from, from_port, *listener.socket);
  line += ", " + std::to_string(replies) + (replies == 1 ? " reply" : " replies");
  log_(line);
}

}  // namespace tvk::sim
