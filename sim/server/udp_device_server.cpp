#include "sim/server/udp_device_server.h"

#include <algorithm>
#include <cstring>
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

// Rates of zero change no datagram: the injector is then left out.
bool injects_faults(const FaultRates& rates) {
  return rates.drop > 0 || rates.duplicate > 0 || rates.delay > 0 || rates.reorder > 0 ||
         rates.corrupt > 0 || rates.wrong_page > 0;
}

// Whether a device would take this request at all: a search is for every
// device, anything else only for the MAC it carries (the device checks the
// rest). Spares a large simulated network from checking every request with
// every device.
bool may_be_for(const SimDevice& device, const std::uint8_t* request, std::size_t size) {
  if (size > 4 && request[4] == cmd::Search) return true;
  return size >= 12 && std::memcmp(request + 5, device.mac().data(), 6) == 0;
}

}  // namespace

UdpDeviceServer::UdpDeviceServer(asio::io_context& loop, std::vector<SimDevice> devices,
                                 const ServerOptions& options, LogSink log)
    : loop_(loop),
      scheduler_(loop),
      devices_(std::move(devices)),
      options_(options),
      log_(std::move(log)),
      faults_(options.seed, options.faults),
      request_faults_(options.seed ^ kRequestSeedMask, options.request_faults),
      reply_faults_on_(injects_faults(options.faults)),
      request_faults_on_(injects_faults(options.request_faults)) {}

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
  if (options_.name_interval_ms > 0) scheduler_.call_after(options_.name_interval_ms, [this] { announce_names(); });
  return true;
}

bool UdpDeviceServer::bind_listener(const Ipv4& address, std::optional<Ipv4> device_ip,
                                    std::string& error) {
  auto listener = std::make_unique<Listener>(loop_);
  if (!bind_server_socket(listener->socket, address, options_.port, error)) return false;
  listener->device_ip = device_ip;
  Listener& bound = *listener;
  receive_datagrams(bound.socket, buffer_,
                    [this, &bound](const std::uint8_t* request, std::size_t size, const Endpoint& from) {
                      take_request(bound, request, size, from);
                    });
  listeners_.push_back(std::move(listener));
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
  const Listener& listener = *listener_for_device(device);
  return "serving " + format_mac(device.mac()) + " " + device.ip_text() + " " + list_text(device) +
         " on " + endpoint_text(listener.socket.local_endpoint());
}

// A request as read: straight to the devices, or through the request faults.
void UdpDeviceServer::take_request(Listener& listener, const std::uint8_t* request, std::size_t size,
                                   const Endpoint& from) {
  if (!request_faults_on_) {
    handle_request(listener, request, size, from);
    return;
  }
  for (Delivery& delivery : request_faults_.pass(Bytes(request, request + size))) {
    if (delivery.extra_delay_ms == 0) {
      handle_request(listener, delivery.bytes.data(), delivery.bytes.size(), from);
      continue;
    }
    scheduler_.call_after(delivery.extra_delay_ms,
                          [this, &listener, bytes = std::move(delivery.bytes), from] {
                            handle_request(listener, bytes.data(), bytes.size(), from);
                          });
  }
}

void UdpDeviceServer::handle_request(Listener& listener, const std::uint8_t* request,
                                     std::size_t size, const Endpoint& from) {
  last_tool_ = from;
  replies_.clear();
  bool moved = false;
  for (SimDevice& device : devices_) {
    if (!hears(listener, device) || !may_be_for(device, request, size)) continue;
    const Ipv4 ip_before = device.profile().ip;
    for (TimedReply& reply : device.respond(request, static_cast<int>(size)))
      replies_.push_back(std::move(reply));
    moved = moved || device.profile().ip != ip_before;
  }
  if (!options_.quiet) log_request(listener, request, size, from, replies_.size());
  // A device given a new address hears it before the tool learns of it.
  if (moved) follow_address_changes();
  for (TimedReply& reply : replies_) send_reply(listener, reply.delay_ms, std::move(reply.bytes), from);
}

// The reply faults meet a reply when the device sends it.
void UdpDeviceServer::send_reply(Listener& listener, std::uint32_t delay_ms, Bytes datagram,
                                 const Endpoint& to) {
  if (delay_ms == 0) {
    send_faulty(listener, std::move(datagram), to);
    return;
  }
  scheduler_.call_after(delay_ms, [this, &listener, bytes = std::move(datagram), to]() mutable {
    send_faulty(listener, std::move(bytes), to);
  });
}

void UdpDeviceServer::send_faulty(Listener& listener, Bytes datagram, const Endpoint& to) {
  std::error_code ignored;  // like a real device's, a datagram not taken is lost
  if (!reply_faults_on_) {
    listener.socket.send_to(asio::buffer(datagram), to, 0, ignored);
    return;
  }
  for (Delivery& delivery : faults_.pass(std::move(datagram))) {
    if (delivery.extra_delay_ms == 0) {
      listener.socket.send_to(asio::buffer(delivery.bytes), to, 0, ignored);
      continue;
    }
    scheduler_.call_after(delivery.extra_delay_ms, [&listener, bytes = std::move(delivery.bytes), to] {
      std::error_code ignored_later;
      listener.socket.send_to(asio::buffer(bytes), to, 0, ignored_later);
    });
  }
}

// Product-1 devices announce their name now and then; the datagram goes to
// the notify address, or else to the last tool that sent a request.
void UdpDeviceServer::announce_names() {
  scheduler_.call_after(options_.name_interval_ms, [this] { announce_names(); });
  std::optional<Endpoint> target = last_tool_;
  if (options_.notify) target = Endpoint(to_asio(options_.notify->address), options_.notify->port);
  if (!target) return;
  for (const SimDevice& device : devices_) {
    if (device.profile().product_id != 1 || device.hung()) continue;  // a hung one sends nothing
    send_faulty(*listener_for_device(device), device.name_datagram(), *target);
  }
}

void UdpDeviceServer::log_request(const Listener& listener, const std::uint8_t* request,
                                  std::size_t size, const Endpoint& from,
                                  std::size_t replies) const {
  std::string line = request_log_prefix(request, size, from, listener.socket);
  line += ", " + std::to_string(replies) + (replies == 1 ? " reply" : " replies");
  log_(line);
}

}  // namespace tvk::sim
