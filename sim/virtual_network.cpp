/*
 * Simulates the UDP link between the tool and its devices in virtual time. send_to() records a
 * request and passes it through the request fault injector; each resulting copy reaches the
 * matching devices after the latency plus its extra delay. Device replies wait for their answer
 * delay, pass the reply fault injector, then wait for the node's reply delay and the latency
 * before arrive_at_tool() hands them to the tool's handler. Every scheduled task goes through
 * schedule(), which drops it once lifetime_ has expired. tap_packet() records each sent request
 * and each delivered reply that fits, time-stamped from the scheduler's clock.
 */
#include "sim/virtual_network.h"

#include <algorithm>

#include "protocol/command_codes.h"
#include "sim/text_fields.h"

namespace tvk::sim {

VirtualNetwork::VirtualNetwork(VirtualScheduler& scheduler, std::uint32_t seed)
    : scheduler_(scheduler), request_faults_(seed), reply_faults_(seed ^ 0x5EEDu) {}

bool VirtualNetwork::open(const Destination& destination, std::string& error) {
  if (open_failure_) {
    // A failure set up in advance makes every open fail with its message and leaves the network
    // closed.
    error = *open_failure_;
    return false;
  }
  destination_ = destination;
  open_ = true;
  return true;
}

void VirtualNetwork::close() { open_ = false; }

void VirtualNetwork::send_to(const Destination& destination, std::span<const std::uint8_t> datagram) {
  if (!open_) {
    ++sends_while_closed_;
    return;
  }
  Bytes bytes(datagram.begin(), datagram.end());
  Ipv4 to{255, 255, 255, 255};
  // If the address does not parse, the tapped record keeps the broadcast address; delivery still
  // matches the address text.
  if (!destination.broadcast) parse_ipv4(destination.address, to);
  tap_packet(PacketRecord::Direction::Sent, kToolAddress, kLocalPort, to, kDevicePort, bytes);
  sent_.push_back({bytes, destination, scheduler_.now()});
  for (Delivery& d : request_faults_.pass(std::move(bytes))) {
    schedule(latency_ms_ + d.extra_delay_ms,
             [this, datagram_bytes = std::move(d.bytes), to = destination] {
               arrive_at_devices(datagram_bytes, to);
             });
  }
}

void VirtualNetwork::tap_packet(PacketRecord::Direction direction, const Ipv4Address& from,
                                std::uint16_t from_port, const Ipv4Address& to,
                                std::uint16_t to_port, const Bytes& datagram) const {
  PacketRecord packet;
  packet.direction = direction;
  packet.unix_time_us = kCaptureStartUs + static_cast<std::int64_t>(scheduler_.now()) * 1000;
  packet.source = from;
  packet.source_port = from_port;
  packet.destination = to;
  packet.destination_port = to_port;
  packet.payload = datagram;
  tap(packet);
}

void VirtualNetwork::schedule(std::uint32_t delay_ms, std::function<void()> task) {
  // Tasks hold only a weak reference, so a task still queued when lifetime_ has gone runs as a
  // no-op.
  scheduler_.call_after(delay_ms, [alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

// The devices present when the datagram arrives take it: all of them for a
// broadcast, those with the destination address for unicast.
void VirtualNetwork::arrive_at_devices(const Bytes& datagram, const Destination& destination) {
  for (const auto& node : nodes_) {
    // Matching is by address text, against the devices present when the datagram arrives, so a
    // device removed in the meantime never sees it.
    if (!destination.broadcast && node->device.ip_text() != destination.address) continue;
    send_replies(node->reply_delay_ms, node->device.profile().ip,
                 node->device.respond(datagram.data(), static_cast<int>(datagram.size())));
  }
}

// A reply the device holds back for its answer delay meets the reply
// faults when it leaves the device.
void VirtualNetwork::send_replies(std::uint32_t reply_delay_ms, const Ipv4Address& from,
                                  std::vector<TimedReply> replies) {
  for (TimedReply& reply : replies) {
    // An immediate reply meets the reply faults now; a delayed one meets them when its delay ends.
    if (reply.delay_ms == 0) {
      pass_reply(reply_delay_ms, from, std::move(reply.bytes));
      continue;
    }
    schedule(reply.delay_ms, [this, reply_delay_ms, from, bytes = std::move(reply.bytes)]() mutable {
      pass_reply(reply_delay_ms, from, std::move(bytes));
    });
  }
}

void VirtualNetwork::pass_reply(std::uint32_t reply_delay_ms, const Ipv4Address& from, Bytes reply) {
  for (Delivery& d : reply_faults_.pass(std::move(reply))) {
    // A reply that leaves the device at time t reaches the tool at t plus reply delay, latency and
    // extra delay: 5, 2 and 0 give t + 7.
    schedule(reply_delay_ms + latency_ms_ + d.extra_delay_ms,
             [this, from, bytes = std::move(d.bytes)] { arrive_at_tool(bytes, from); });
  }
}

void VirtualNetwork::arrive_at_tool(const Bytes& datagram, const Ipv4Address& from) {
  if (!open_) {
    // Replies arriving while closed are counted and dropped, never queued for a later open.
    ++lost_while_closed_;
    return;
  }
  // Counted as delivered even when it is too large for the receive buffer.
  ++delivered_;
  const bool fits = datagram.size() <= static_cast<std::size_t>(kReceiveBufferSize);
  if (fits) tap_packet(PacketRecord::Direction::Received, from, kDevicePort, kToolAddress, kLocalPort, datagram);
  if (!handler_) return;
  if (!fits) {
    handler_(nullptr, -1);  // does not fit the receive buffer: a receive error
    return;
  }
  // The arrival interface and address are set only for the duration of the handler call.
  if (const Node* node = sender_of(datagram)) arrival_ = {node->interface_name, node->device.ip_text()};
  handler_(datagram.data(), static_cast<int>(datagram.size()));
  arrival_ = {};
}

// The fault injector holds the bytes alone: the sender is found by the MAC
// in the reply.
void VirtualNetwork::release_held_reply() {
  auto held = reply_faults_.release_held();
  if (!held) return;
  Ipv4Address from{};
  // A reply whose MAC matches no present device arrives from 0.0.0.0.
  if (const Node* node = sender_of(held->bytes)) from = node->device.profile().ip;
  schedule(latency_ms_ + held->extra_delay_ms,
           [this, from, bytes = std::move(held->bytes)] { arrive_at_tool(bytes, from); });
}

void VirtualNetwork::release_held_request() {
  if (auto held = request_faults_.release_held())
    schedule(latency_ms_ + held->extra_delay_ms,
             [this, bytes = std::move(held->bytes), to = destination_] {
               arrive_at_devices(bytes, to);
             });
}

void VirtualNetwork::inject(Bytes datagram, std::uint32_t delay_ms) {
  // Injected datagrams skip both fault injectors and arrive from 0.0.0.0.
  schedule(delay_ms, [this, bytes = std::move(datagram)] { arrive_at_tool(bytes, Ipv4Address{}); });
}

SimDevice& VirtualNetwork::add_device(SimDevice device, std::uint32_t reply_delay_ms) {
  // Nodes are held by unique_ptr, so the returned reference stays valid as more devices are added,
  // until this device is removed.
  nodes_.push_back(std::make_unique<Node>(Node{std::move(device), reply_delay_ms, {}}));
  return nodes_.back()->device;
}

void VirtualNetwork::set_interface(const Mac& mac, std::string interface_name) {
  // An unknown MAC is ignored, as in set_reply_delay().
  if (Node* node = find_node(mac)) node->interface_name = std::move(interface_name);
}

VirtualNetwork::Node* VirtualNetwork::sender_of(const Bytes& datagram) {
  const auto mac = frame_mac(datagram);
  return mac ? find_node(*mac) : nullptr;
}

VirtualNetwork::Node* VirtualNetwork::find_node(const Mac& mac) {
  for (const auto& node : nodes_)
    if (node->device.mac() == mac) return node.get();
  return nullptr;
}

SimDevice* VirtualNetwork::find_device(const Mac& mac) {
  Node* node = find_node(mac);
  return node ? &node->device : nullptr;
}

bool VirtualNetwork::remove_device(const Mac& mac) {
  const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                               [&](const auto& node) { return node->device.mac() == mac; });
  if (it == nodes_.end()) return false;
  // Removes only the first device with this MAC.
  nodes_.erase(it);
  return true;
}

void VirtualNetwork::set_reply_delay(const Mac& mac, std::uint32_t delay_ms) {
  if (Node* node = find_node(mac)) node->reply_delay_ms = delay_ms;
}

}  // namespace tvk::sim
