#pragma once
// An in-process network of simulated devices behind the tool's socket,
// driven by a VirtualScheduler. The tool side sees a DatagramTransport:
// what it sends reaches the devices after the latency (every device for a
// broadcast, the devices with that IP for unicast), and their replies come
// back after the device's answer delay for the command, the latency and the
// device's own reply delay. Each direction has its own fault injector
// (request_faults() on the way to the devices, reply_faults() on the way
// back), with its own rates and forced faults. A reply that arrives while
// the socket is closed is lost, as with a real socket. Everything is
// deterministic for a given seed.
//
// The packet tap sees what the tool's socket sends and receives, as a real
// socket's would: from the tool's address (tool_address(), port 50124) to
// the device port 50123 of the device or of the limited broadcast address,
// and back from the device's own address. Its times are virtual: a fixed
// wall-clock start (kCaptureStartUs) plus the virtual milliseconds.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/datagram_transport.h"
#include "protocol/scheduler.h"
#include "sim/fault_injector.h"
#include "sim/sim_device.h"

namespace tvk::sim {

class VirtualNetwork final : public DatagramTransport {
 public:
  struct SentDatagram {
    Bytes bytes;
    Destination destination;
    std::uint64_t time_ms;  // virtual time of the send
  };

  explicit VirtualNetwork(VirtualScheduler& scheduler, std::uint32_t seed = 1);
  VirtualNetwork(const VirtualNetwork&) = delete;
  VirtualNetwork& operator=(const VirtualNetwork&) = delete;

  // ---- the tool's socket ----
  bool open(const Destination& destination, std::string& error) override;
  void close() override;
  bool is_open() const override { return open_; }
  void send(std::span<const std::uint8_t> datagram) override { send_to(destination_, datagram); }
  void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override;
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }
  // The device whose MAC the datagram carries, at its IP address and on the
  // interface set for it (none by default).
  Arrival current_arrival() const override { return arrival_; }

  // Every open() fails with this text (another program holds the port)
  // until allow_open().
  void fail_open(std::string error_text) { open_failure_ = std::move(error_text); }
  void allow_open() { open_failure_.reset(); }
  const Destination& destination() const { return destination_; }

  // The tap's source of what the tool sends and destination of the replies.
  static constexpr Ipv4Address kToolAddress{127, 0, 0, 1};
  // The tap's time at virtual time 0: 2023-11-14 22:13:20 UTC.
  static constexpr std::int64_t kCaptureStartUs = 1'700'000'000'000'000;

  // ---- the devices ----
  SimDevice& add_device(SimDevice device, std::uint32_t reply_delay_ms = 0);
  bool remove_device(const Mac& mac);
  SimDevice* find_device(const Mac& mac);
  std::size_t device_count() const { return nodes_.size(); }
  // Time a device takes to answer any request, on top of the latency (its
  // switches can add more for single commands).
  void set_reply_delay(const Mac& mac, std::uint32_t delay_ms);
  // The workstation interface the device's datagrams come in on.
  void set_interface(const Mac& mac, std::string interface_name);

  // ---- the wire ----
  void set_latency(std::uint32_t ms) { latency_ms_ = ms; }
  std::uint32_t latency() const { return latency_ms_; }
  FaultInjector& request_faults() { return request_faults_; }
  FaultInjector& reply_faults() { return reply_faults_; }
  // A reply held back for reordering arrives once the next reply has passed;
  // this lets it arrive now (after the latency) when no further reply comes.
  void release_held_reply();
  // Likewise for a request held back on the way to the devices.
  void release_held_request();
  // A datagram from outside (an unsolicited name datagram, garbage) that
  // reaches the tool's socket after delay_ms, without faults.
  void inject(Bytes datagram, std::uint32_t delay_ms = 0);

  // ---- what happened ----
  const std::vector<SentDatagram>& sent() const { return sent_; }
  void clear_sent() { sent_.clear(); }
  int delivered_count() const { return delivered_; }  // to the receive handler
  int lost_while_closed() const { return lost_while_closed_; }
  int sends_while_closed() const { return sends_while_closed_; }

 private:
  struct Node {
    SimDevice device;
    std::uint32_t reply_delay_ms;
    std::string interface_name;
  };

  void schedule(std::uint32_t delay_ms, std::function<void()> task);
  void arrive_at_devices(const Bytes& datagram, const Destination& destination);
  void send_replies(std::uint32_t reply_delay_ms, const Ipv4Address& from,
                    std::vector<TimedReply> replies);
  void pass_reply(std::uint32_t reply_delay_ms, const Ipv4Address& from, Bytes reply);
  // from: the sender's address for the tap (0.0.0.0 for an unknown one).
  void arrive_at_tool(const Bytes& datagram, const Ipv4Address& from);
  void tap_packet(PacketRecord::Direction direction, const Ipv4Address& from,
                  std::uint16_t from_port, const Ipv4Address& to, std::uint16_t to_port,
                  const Bytes& datagram) const;
  Node* find_node(const Mac& mac);
  // The device whose MAC a datagram carries.
  Node* sender_of(const Bytes& datagram);

  VirtualScheduler& scheduler_;
  FaultInjector request_faults_;
  FaultInjector reply_faults_;
  std::vector<std::unique_ptr<Node>> nodes_;
  ReceiveHandler handler_;
  Arrival arrival_;
  Destination destination_;
  bool open_ = false;
  std::optional<std::string> open_failure_;
  std::uint32_t latency_ms_ = 1;
  std::vector<SentDatagram> sent_;
  int delivered_ = 0;
  int lost_while_closed_ = 0;
  int sends_while_closed_ = 0;
  // Scheduled deliveries hold a weak reference, so none runs once the
  // network is gone.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace tvk::sim
