#include "sim/virtual_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"
#include "sim/demo_network.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

using test::eeprom_read_request;
using test::search_request;

// What reached the tool's receive handler, and when.
struct Arrival {
  Bytes bytes;
  // The length as the handler received it; the oversized-datagram test sees -1, which comes with
  // empty bytes.
  int length;
  std::uint64_t time_ms;
};

DeviceProfile device_at(std::uint8_t last_ip_byte, std::uint8_t version = 4) {
  DeviceProfile p;
  p.protocol_version = version;
  p.mac = test::mac_ending(last_ip_byte);
  p.ip = {127, 0, 1, last_ip_byte};
  return p;
}

class VirtualNetworkTest : public ::testing::Test {
 protected:
  VirtualNetworkTest() {
    net.set_receive_handler([this](const std::uint8_t* bytes, int length) {
      // Bytes are copied only for a positive length, so an error length of -1 never builds a range
      // from the pointer.
      arrivals.push_back(
          {length > 0 ? Bytes(bytes, bytes + length) : Bytes{}, length, scheduler.now()});
    });
    for (std::uint8_t ip : std::array<std::uint8_t, 3>{1, 2, 3})
      net.add_device(SimDevice(device_at(ip)));
  }

  // The default destination is broadcast with no address; ASSERT_TRUE here returns only from this
  // helper, not from the calling test.
  void open(Destination destination = {true, {}}) {
    std::string error;
    ASSERT_TRUE(net.open(destination, error)) << error;
  }
  void send(const Bytes& datagram) { net.send(datagram); }

  std::vector<Mac> senders() const {
    std::vector<Mac> macs;
    for (const Arrival& a : arrivals) {
      Mac mac{};
      // Bytes 5 to 10 of a reply are the sender's MAC, after "TVK", version and command, so every
      // arrival must be at least 11 bytes long.
      std::copy(a.bytes.begin() + 5, a.bytes.begin() + 11, mac.begin());
      macs.push_back(mac);
    }
    return macs;
  }

  VirtualScheduler scheduler;
  // Seed 1 fixes the random choices of the fault injectors.
  VirtualNetwork net{scheduler, 1};
  std::vector<Arrival> arrivals;
};

TEST_F(VirtualNetworkTest, routes_broadcasts_to_all_and_unicast_to_the_address) {
  const Mac one = test::mac_ending(1), two = test::mac_ending(2), three = test::mac_ending(3);
  struct Case {
    const char* label;
    Destination destination;
    Bytes request;
    std::vector<Mac> expected_senders;
  };
  // A read answers only when its MAC matches a device, and a unicast one also needs that device's
  // address; a search answers by address alone, and a broadcast reaches every device.
  const std::vector<Case> cases{
      {"broadcast search", Destination{true, ""}, search_request(4), {one, two, three}},
      {"unicast search", Destination{false, "127.0.1.2"}, search_request(4), {two}},
      {"unicast read to its own address",
       Destination{false, "127.0.1.3"},
       eeprom_read_request(4, three, 40, 32),
       {three}},
      {"broadcast read picks the MAC", Destination{true, ""}, eeprom_read_request(4, one, 40, 32), {one}},
      {"unicast read to another device's address",
       Destination{false, "127.0.1.2"},
       eeprom_read_request(4, one, 40, 32),
       {}},
      {"unicast to an address nobody has", Destination{false, "127.0.1.9"}, search_request(4), {}},
  };
  // The same socket is reopened for each case, which changes its destination; 100 ms is far more
  // than the 2 ms a round trip takes by default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrivals.clear();
    open(c.destination);
    send(c.request);
    scheduler.advance(100);
    EXPECT_EQ(senders(), c.expected_senders);
  }
}

TEST_F(VirtualNetworkTest, records_what_was_sent_where_and_when) {
  open({false, "127.0.1.2"});
  scheduler.advance(5);
  send(search_request(3));
  // Reopening without closing changes the destination of later sends but not the record of the
  // earlier one.
  open({true, {}});
  scheduler.advance(7);
  send(search_request(4));
  ASSERT_EQ(net.sent().size(), 2u);
  EXPECT_EQ(net.sent()[0].bytes, search_request(3));
  EXPECT_EQ(net.sent()[0].destination, (Destination{false, "127.0.1.2"}));
  EXPECT_EQ(net.sent()[0].time_ms, 5u);
  EXPECT_EQ(net.sent()[1].destination, (Destination{true, {}}));
  // Virtual time adds up: 5 ms, then 5 + 7 = 12 ms.
  EXPECT_EQ(net.sent()[1].time_ms, 12u);
}

// The tap sees the tool's side of the wire: requests from the tool's
// address to the device port, replies from each device's own address,
// nothing that the closed socket lost; at the virtual time.
TEST_F(VirtualNetworkTest, the_packet_tap_sees_both_directions_with_their_addresses) {
  std::vector<PacketRecord> tapped;
  net.set_packet_tap([&](const PacketRecord& p) { tapped.push_back(p); });
  using D = PacketRecord::Direction;
  const Ipv4Address tool = VirtualNetwork::kToolAddress;
  // Tap times are this base plus virtual milliseconds times 1000, for example start + 3000 for a
  // send at 3 ms.
  const std::int64_t start = VirtualNetwork::kCaptureStartUs;
  open();
  scheduler.advance(3);
  send(search_request(4));
  // Replies are tapped at 3 + 1 + 1 = 5 ms, one default latency each way.
  scheduler.advance(100);
  open({false, "127.0.1.2"});
  send(search_request(4));
  net.close();
  // The unicast request sent at 103 ms is tapped; device 2's reply arrives while the socket is
  // closed and is not tapped.
  scheduler.advance(100);  // its reply is lost
  open();
  net.inject({1, 2, 3});
  scheduler.advance(1);

  struct Expected {
    D direction;
    Ipv4Address from;
    std::uint16_t from_port;
    Ipv4Address to;
    std::uint16_t to_port;
    std::int64_t time_us;
  };
  const std::vector<Expected> expected = {
      {D::Sent, tool, 50124, {255, 255, 255, 255}, 50123, start + 3000},
      {D::Received, {127, 0, 1, 1}, 50123, tool, 50124, start + 5000},
      {D::Received, {127, 0, 1, 2}, 50123, tool, 50124, start + 5000},
      {D::Received, {127, 0, 1, 3}, 50123, tool, 50124, start + 5000},
      {D::Sent, tool, 50124, {127, 0, 1, 2}, 50123, start + 103000},
      {D::Received, {0, 0, 0, 0}, 50123, tool, 50124, start + 203000},
  };
  ASSERT_EQ(tapped.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(tapped[i].direction, e.direction);
    EXPECT_EQ(tapped[i].source, e.from);
    EXPECT_EQ(tapped[i].source_port, e.from_port);
    EXPECT_EQ(tapped[i].destination, e.to);
    EXPECT_EQ(tapped[i].destination_port, e.to_port);
    EXPECT_EQ(tapped[i].unix_time_us, e.time_us);
  }
  EXPECT_EQ(tapped[0].payload, search_request(4));
  EXPECT_EQ(tapped[5].payload, (Bytes{1, 2, 3}));
}

// Request and reply each take the latency; a device's own delay comes on top.
TEST_F(VirtualNetworkTest, replies_arrive_after_latency_and_reply_delay) {
  net.set_latency(5);
  // Device 2's reply takes 10 ms on top of the 5 ms each way.
  net.set_reply_delay(test::mac_ending(2), 10);
  open();
  scheduler.advance(3);
  send(search_request(4));
  // Now at 15 ms: sent at 3 ms, devices 1 and 3 answer at 3 + 5 + 5 = 13 ms.
  scheduler.advance(12);
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].time_ms, 13u);
  EXPECT_EQ(arrivals[1].time_ms, 13u);
  scheduler.advance(100);
  ASSERT_EQ(arrivals.size(), 3u);
  // Device 2 arrives at 13 + 10 = 23 ms.
  EXPECT_EQ(arrivals[2].time_ms, 23u);
  EXPECT_EQ(senders()[2], test::mac_ending(2));
}

TEST_F(VirtualNetworkTest, default_latency_is_one_millisecond_each_way) {
  open();
  send(search_request(4));
  // At 1 ms the replies are still on their way back; they land at 2 ms.
  scheduler.advance(1);
  EXPECT_TRUE(arrivals.empty());
  scheduler.advance(1);
  EXPECT_EQ(arrivals.size(), 3u);
}

// Only the state of the socket at arrival time counts.
TEST_F(VirtualNetworkTest, replies_are_lost_while_the_socket_is_closed) {
  open();
  send(search_request(4));
  net.close();
  scheduler.advance(10);
  EXPECT_TRUE(arrivals.empty());
  // All three replies arrived while closed and were counted, not delivered.
  EXPECT_EQ(net.lost_while_closed(), 3);

  send(search_request(4));  // a closed socket sends nothing
  EXPECT_EQ(net.sends_while_closed(), 1);

  open();
  send(search_request(4));
  net.close();
  // The close in between does not matter, because the socket is open again when the replies
  // arrive.
  open();  // reopened before the replies arrive
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 3u);
}

TEST_F(VirtualNetworkTest, open_can_be_made_to_fail_with_a_text) {
  net.fail_open("The bound address is already in use");
  std::string error;
  EXPECT_FALSE(net.open({true, {}}, error));
  EXPECT_EQ(error, "The bound address is already in use");
  EXPECT_FALSE(net.is_open());
  // The open failure stays in force until allow_open clears it.
  net.allow_open();
  EXPECT_TRUE(net.open({true, {}}, error));
}

TEST_F(VirtualNetworkTest, injected_datagrams_reach_an_open_socket_as_they_are) {
  SimDevice named(device_at(9, 2));
  named.profile().name = "Desk PDU";
  open();
  // Injected with a 4 ms delay, so it arrives after the two undelayed datagrams injected after it.
  net.inject(named.name_datagram(), 4);
  net.inject({'g', 'a', 'r', 'b', 'a', 'g', 'e'});
  net.inject(Bytes(1400, 0x55));  // larger than the receive buffer
  scheduler.advance(10);
  ASSERT_EQ(arrivals.size(), 3u);
  EXPECT_EQ(arrivals[0].length, 7);
  // The 1400-byte datagram reaches the handler as length -1.
  EXPECT_EQ(arrivals[1].length, -1);
  EXPECT_EQ(arrivals[2].bytes, named.name_datagram());
  EXPECT_EQ(arrivals[2].time_ms, 4u);
}

TEST_F(VirtualNetworkTest, devices_can_come_and_go) {
  open();
  ASSERT_TRUE(net.remove_device(test::mac_ending(2)));
  // A second removal of the same MAC finds nothing and returns false.
  EXPECT_FALSE(net.remove_device(test::mac_ending(2)));
  EXPECT_EQ(net.find_device(test::mac_ending(2)), nullptr);
  send(search_request(4));
  scheduler.advance(10);
  EXPECT_EQ(senders(), (std::vector<Mac>{test::mac_ending(1), test::mac_ending(3)}));

  arrivals.clear();
  net.add_device(SimDevice(device_at(4)));
  send(search_request(4));
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 3u);
}

TEST_F(VirtualNetworkTest, a_device_removed_in_flight_does_not_answer) {
  open();
  send(search_request(4));
  // The search is already on its way when device 1 goes, yet device 1 still does not answer it.
  net.remove_device(test::mac_ending(1));
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 2u);
}

// Each forced fault hits the first of the three replies to a search.
TEST_F(VirtualNetworkTest, reply_faults_reach_the_tool) {
  struct Case {
    const char* label;
    std::function<void(FaultInjector&)> force;
    std::size_t arrivals;
    int checksum_errors;
  };
  const std::vector<Case> cases{
      {"drop", [](FaultInjector& f) { f.drop_next(); }, 2, 0},
      {"duplicate", [](FaultInjector& f) { f.duplicate_next(); }, 4, 0},
      {"corrupt", [](FaultInjector& f) { f.corrupt_next(); }, 3, 1},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrivals.clear();
    // Each case arms a single fault, which is used up by the next reply, so cases do not carry
    // over.
    c.force(net.reply_faults());
    send(search_request(4));
    scheduler.advance(10);
    EXPECT_EQ(arrivals.size(), c.arrivals);
    int errors = 0;
    for (const Arrival& a : arrivals) {
      const test::Received received(a.bytes);
      // The comparison's bool adds 0 or 1, counting the replies whose checksum fails.
      errors += check_received_frame(received.buffer.data(), received.length) ==
                FrameCheck::ChecksumError;
    }
    EXPECT_EQ(errors, c.checksum_errors);
  }
}

TEST_F(VirtualNetworkTest, delayed_and_reordered_replies) {
  open();
  net.reply_faults().delay_next(50);
  send(search_request(4));
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 2u);
  scheduler.advance(50);
  ASSERT_EQ(arrivals.size(), 3u);
  // Device 1's reply, first of the three, arrives at 2 + 50 = 52 ms.
  EXPECT_EQ(arrivals[2].time_ms, 52u);
  EXPECT_EQ(senders()[2], test::mac_ending(1));

  arrivals.clear();
  // The first reply is held back until the next one has gone, giving the order 2, 1, 3.
  net.reply_faults().reorder_next();
  send(search_request(4));
  scheduler.advance(10);
  EXPECT_EQ(senders(),
            (std::vector<Mac>{test::mac_ending(2), test::mac_ending(1), test::mac_ending(3)}));
}

TEST_F(VirtualNetworkTest, a_held_reply_can_be_released_when_nothing_follows) {
  open();
  net.remove_device(test::mac_ending(2));
  net.remove_device(test::mac_ending(3));
  net.reply_faults().reorder_next();
  send(search_request(4));
  scheduler.advance(10);
  // With only device 1 left, no later reply comes to free the held one.
  EXPECT_TRUE(arrivals.empty());
  net.release_held_reply();
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 1u);
}

TEST_F(VirtualNetworkTest, lost_requests_get_no_reply) {
  open({false, "127.0.1.1"});
  // Only the first request is dropped, so the second one still gets device 1's reply.
  net.request_faults().drop_next();
  send(search_request(4));
  send(search_request(4));
  scheduler.advance(10);
  EXPECT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(net.sent().size(), 2u);  // both left the tool
}

// Two networks with the same seed and faults see the same arrivals.
std::vector<Arrival> faulty_search_rounds(std::uint32_t seed) {
  VirtualScheduler scheduler;
  VirtualNetwork net(scheduler, seed);
  std::vector<Arrival> arrivals;
  net.set_receive_handler([&](const std::uint8_t* bytes, int length) {
    arrivals.push_back({Bytes(bytes, bytes + length), length, scheduler.now()});
  });
  for (SimDevice& device : demo_devices()) net.add_device(std::move(device));
  // Every kind of reply fault is random here, and requests are dropped at a rate of 0.1.
  net.reply_faults().set_rates({0.2, 0.2, 0.2, 15, 0.2, 0.2});
  net.request_faults().set_rates({.drop = 0.1});
  std::string error;
  net.open({true, {}}, error);
  // Twenty rounds of one search per protocol version, 30 ms apart.
  for (int round = 0; round < 20; ++round) {
    for (std::uint8_t version : test::kProtocolVersions) net.send(search_request(version));
    scheduler.advance(30);
  }
  return arrivals;
}

TEST(VirtualNetworkFaults, are_deterministic_for_a_seed) {
  const auto a = faulty_search_rounds(9);
  const auto b = faulty_search_rounds(9);
  const auto c = faulty_search_rounds(10);
  // Only bytes and arrival times are compared.
  auto same = [](const std::vector<Arrival>& x, const std::vector<Arrival>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].bytes != y[i].bytes || x[i].time_ms != y[i].time_ms) return false;
    return true;
  };
  // More than 100 arrivals means the seeds had enough faults to tell apart.
  EXPECT_GT(a.size(), 100u);
  EXPECT_TRUE(same(a, b));
  EXPECT_FALSE(same(a, c));
}

// Decodes every search reply into the table, as the search does.
class SearchReplies final : public Operation {
 public:
  explicit SearchReplies(DeviceTable& table) : table_(table) {}
  StepOutcome on_reply(const Datagram& reply) override {
    // Each reply is decoded into the shared table, and the step is reported done.
    decode_search_reply(table_, reply, false);
    return StepOutcome::Done;
  }

 private:
  DeviceTable& table_;
};

// The tool's engine searching the demo network through the virtual network.
class EngineOnVirtualNetwork : public ::testing::Test {
 protected:
  EngineOnVirtualNetwork() {
    for (SimDevice& device : demo_devices()) net.add_device(std::move(device));
    EngineSettings settings;
    // The search waits 1000 ms for replies.
    settings.timeouts[cmd::Search] = 1000;
    engine.configure(settings);
  }

  void search() {
    ASSERT_TRUE(engine.open_socket({true, {}}));
    for (std::uint8_t version : test::kProtocolVersions) {
      // The searches go out 10 ms apart, one per protocol version.
      scheduler.advance(10);
      const auto request = build_search_request(version);
      engine.send_request(search_replies, cmd::Search, request, static_cast<int>(request.size()));
    }
    // 2000 ms is past every search's timeout, so all of them end.
    scheduler.advance(2000);
  }

  std::vector<std::string> listed() const {
    std::vector<std::string> texts;
    // device_count is an int; it is cast to index the records.
    for (int i = 0; i < table.device_count; ++i)
      texts.push_back(device_list_text(table.records[static_cast<std::size_t>(i)]));
    return texts;
  }

  VirtualScheduler scheduler;
  VirtualNetwork net{scheduler, 1};
  RequestEngine engine{net, scheduler};
  DeviceTable table;
  SearchReplies search_replies{table};
};

TEST_F(EngineOnVirtualNetwork, a_search_lists_every_demo_device_once) {
  search();
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "Stellar Power Node 8x - v3.2",
                          "Net Relay Box, BOOT-LDR (v2.6)",
                          "Stellar Power Node 12x - v4.1",
                          "Stellar Power Node v1.5, BOOT-LDR (v2.7)",
                          "Partner Time Server - v2.3",
                          "orla*pdu v3.0",
                          "Net Switch Box, BOOT-LDR (v2.5)",
                          "Stellar Power Node 2X6 - v1.0",
                          "Partner Relay Box - v2.2",
                          "Net Control Box v1.1, BOOT-LDR (v2.6)",
                      }));
  // Eleven devices answer three requests each; the second device with the
  // MAC 02:00:00:00:01:18 is not listed but remembered on the first.
  EXPECT_EQ(net.delivered_count(), 3 * 11);
  EXPECT_EQ(table.records[7].mac_text, "02:00:00:00:01:18");
  EXPECT_EQ(table.records[7].ip_text, "127.0.1.18");
  EXPECT_EQ(table.records[7].same_mac_ips, (std::vector<std::string>{"127.0.1.28"}));
  EXPECT_FALSE(net.is_open());  // the search end closed the socket
}

TEST_F(EngineOnVirtualNetwork, a_device_slower_than_the_search_time_is_not_listed) {
  // Its 1500 ms delay is longer than the 1000 ms search timeout.
  net.set_reply_delay({0x02, 0x00, 0x00, 0x00, 0x01, 0x31}, 1500);
  search();
  EXPECT_EQ(table.device_count, 9);
  // The slow device's three replies arrive after the search has closed the socket, so it is left
  // out of the table, which lists 9 devices.
  EXPECT_EQ(net.lost_while_closed(), 3);
}

}  // namespace
}  // namespace tvk::sim
