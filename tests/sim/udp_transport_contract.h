#pragma once
// What every UDP transport of the tool must do, on real loopback sockets:
// a typed test suite, instantiated for the Asio transport (also on Windows)
// and for the Qt transport. The devices on the other side are plain Asio
// sockets. A Kind says how to make a transport and run its event loop:
//
//   struct Kind {
//     using Transport = ...;
//     static constexpr bool kReadsArrivalInterface;  // current_arrival().interface_name
//     static constexpr bool kSendsFromBindAddress;   // bound to all, source = --bind
//     Kind();                                        // the event loop
//     std::unique_ptr<Transport> make(NetworkEndpoints);
//     void pump();                                   // runs the loop for a moment
//     static int wanted_receive_buffer();
//   };

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/datagram_transport.h"
#include "tests/sim/pump_until.h"
#include "tests/support/fake_transport.h"

namespace tvk::test {

using Bytes = std::vector<std::uint8_t>;

inline NetworkEndpoints contract_endpoints(std::uint16_t device_port = 9, std::uint16_t local_port = 0) {
  NetworkEndpoints endpoints;
  endpoints.broadcast_address = "127.0.0.1";
  endpoints.device_port = device_port;
  endpoints.local_port = local_port;
  endpoints.bind_address = "127.0.0.1";
  return endpoints;
}

// Windows refuses to bind to an address that is not the computer's; Wine
// (which runs the Windows tests here) does not always.
inline bool running_under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A device's socket: plain calls that never block.
class PeerSocket {
 public:
  PeerSocket() : socket_(io_) {}
  bool bind(const char* address, std::uint16_t port = 0) {
    std::error_code error;
    socket_.open(asio::ip::udp::v4(), error);
    if (!error) socket_.bind({asio::ip::make_address_v4(address), port}, error);
    if (!error) socket_.non_blocking(true, error);
    if (!error) socket_.set_option(asio::socket_base::broadcast(true), error);  // a subnet broadcast
    return !error;
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  std::size_t send(const Bytes& datagram, std::uint16_t port, const char* to = "127.0.0.1") {
    std::error_code error;
    const std::size_t sent =
        socket_.send_to(asio::buffer(datagram), {asio::ip::make_address_v4(to), port}, 0, error);
    return error ? 0 : sent;
  }
  struct Received {
    Bytes bytes;
    std::string from;
    std::uint16_t from_port = 0;
  };
  // Everything that arrived so far, collected by poll().
  const std::vector<Received>& received() {
    poll();
    return received_;
  }

 private:
  void poll() {
    for (;;) {
      Bytes buffer(65536);
      asio::ip::udp::endpoint from;
      std::error_code error;
      const std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, error);
      if (error) return;
      buffer.resize(n);
      received_.push_back({std::move(buffer), from.address().to_string(), from.port()});
    }
  }
  asio::io_context io_;
  asio::ip::udp::socket socket_;
  std::vector<Received> received_;
};

template <typename Kind>
class UdpTransportContract : public ::testing::Test {
 protected:
  using Transport = typename Kind::Transport;

  std::unique_ptr<Transport> make(NetworkEndpoints endpoints = contract_endpoints()) {
    return kind.make(std::move(endpoints));
  }
  static void open_or_fail(Transport& transport, Destination destination = {true, {}}) {
    std::string error;
    ASSERT_TRUE(transport.open(destination, error)) << error;
  }
  // Runs the transport's event loop until the condition holds; gives up
  // after a generous bound.
  template <typename Condition>
  bool wait_until(Condition condition) {
    return pump_until([this] { kind.pump(); }, condition);
  }

  // Every datagram a transport hands over, with its length (-1: error).
  struct Inbox {
    void attach(Transport& transport) {
      transport.set_receive_handler([this](const std::uint8_t* bytes, int length) {
        lengths.push_back(length);
        datagrams.push_back(length > 0 ? Bytes(bytes, bytes + length) : Bytes{});
      });
    }
    std::vector<int> lengths;
    std::vector<Bytes> datagrams;
  };

  Kind kind;
};

TYPED_TEST_SUITE_P(UdpTransportContract);

// A whole network answering at once must not overflow the socket: every
// datagram of a burst arrives, one handler call each.
TYPED_TEST_P(UdpTransportContract, receives_a_burst_of_255_datagrams) {
  auto transport = this->make();
  typename TestFixture::Inbox inbox;
  inbox.attach(*transport);
  this->open_or_fail(*transport);
  ASSERT_NE(transport->bound_port(), 0);
  EXPECT_GT(transport->receive_buffer_size(), 0);
#ifndef _WIN32
  if (::geteuid() == 0) {
    EXPECT_GE(transport->receive_buffer_size(), TypeParam::wanted_receive_buffer());
  }
#endif
  PeerSocket sender;
  ASSERT_TRUE(sender.bind("127.0.0.1"));
  constexpr int kBurst = 255;
  for (int n = 0; n < kBurst; ++n) {
    Bytes payload(24, 0);
    payload[0] = static_cast<std::uint8_t>(n);
    const Bytes datagram = make_datagram(4, 1, {2, 0, 0, 0, 0, 1}, payload);
    ASSERT_EQ(datagram.size(), 36u);
    ASSERT_EQ(sender.send(datagram, transport->bound_port()), 36u);
  }
  EXPECT_TRUE(this->wait_until([&] { return inbox.lengths.size() >= kBurst; }));
  std::set<int> numbers;
  for (const Bytes& d : inbox.datagrams)
    if (d.size() == 36) numbers.insert(d[11]);
  EXPECT_EQ(inbox.lengths.size(), static_cast<std::size_t>(kBurst));
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kBurst));
}

// The receive buffer holds 1301 bytes; a larger datagram is a receive error
// and is discarded whole, without disturbing the next one.
TYPED_TEST_P(UdpTransportContract, datagrams_beyond_1301_bytes_are_receive_errors) {
  auto transport = this->make();
  typename TestFixture::Inbox inbox;
  inbox.attach(*transport);
  this->open_or_fail(*transport);
  PeerSocket sender;
  ASSERT_TRUE(sender.bind("127.0.0.1"));
  const struct {
    std::size_t size;
    int reported;
  } cases[] = {{1300, 1300}, {1301, 1301}, {1302, -1}, {4000, -1}, {36, 36}};
  for (const auto& c : cases) ASSERT_GT(sender.send(Bytes(c.size, 0x5A), transport->bound_port()), 0u);
  ASSERT_TRUE(this->wait_until([&] { return inbox.lengths.size() >= std::size(cases); }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(inbox.lengths[i], cases[i].reported) << "size " << cases[i].size;
    if (cases[i].reported > 0) {
      EXPECT_EQ(inbox.datagrams[i], Bytes(cases[i].size, 0x5A));
    }
  }
}

TYPED_TEST_P(UdpTransportContract, a_port_held_by_another_socket_cannot_be_opened) {
  auto holder = this->make();
  this->open_or_fail(*holder);
  for (const char* bind_address : {"127.0.0.1", ""}) {
    NetworkEndpoints endpoints = contract_endpoints(9, holder->bound_port());
    endpoints.bind_address = bind_address;
    auto second = this->make(endpoints);
    std::string error;
    EXPECT_FALSE(second->open({true, {}}, error)) << "bind address '" << bind_address << "'";
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(second->is_open());
  }
  EXPECT_TRUE(holder->is_open());
  if (TypeParam::kSendsFromBindAddress) {
    // With a bind address the port is still held on every address.
    PeerSocket other;
    EXPECT_FALSE(other.bind("127.0.0.2", holder->bound_port()));
  }
}

// Broadcasts go to the configured broadcast address, unicast to the device;
// both to the device port, from the bound local port.
TYPED_TEST_P(UdpTransportContract, sends_to_the_destination_it_was_opened_for) {
  PeerSocket broadcast_listener;
  ASSERT_TRUE(broadcast_listener.bind("127.0.0.1"));
  const std::uint16_t device_port = broadcast_listener.port();
  PeerSocket device_listener;
  if (!device_listener.bind("127.0.0.2", device_port))
    GTEST_SKIP() << "127.0.0.2:" << device_port << " is taken";

  // Local port 0: every open binds a fresh ephemeral port.
  auto transport = this->make(contract_endpoints(device_port));
  this->open_or_fail(*transport, {true, {}});
  transport->send(Bytes{'B'});
  const std::uint16_t broadcast_from = transport->bound_port();
  this->open_or_fail(*transport, {false, "127.0.0.2"});
  transport->send(Bytes{'U'});
  const std::uint16_t unicast_from = transport->bound_port();

  ASSERT_TRUE(this->wait_until([&] {
    return !broadcast_listener.received().empty() && !device_listener.received().empty();
  }));
  const struct {
    PeerSocket* listener;
    std::uint8_t expected;
    std::uint16_t from;
  } cases[] = {{&broadcast_listener, 'B', broadcast_from}, {&device_listener, 'U', unicast_from}};
  for (const auto& c : cases) {
    const auto& received = c.listener->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, Bytes{c.expected});
    EXPECT_EQ(received[0].from_port, c.from);
  }
}

// Several devices served at once share the socket: send_to reaches another
// destination without reopening (the port stays), every datagram goes to
// the tap with both ends, and the receive handler learns where a datagram
// came from.
TYPED_TEST_P(UdpTransportContract, send_to_keeps_the_socket_and_the_tap_and_arrival_see_both_ends) {
  PeerSocket device;
  ASSERT_TRUE(device.bind("127.0.0.1"));
  PeerSocket other_device;
  if (!other_device.bind("127.0.0.2", device.port()))
    GTEST_SKIP() << "127.0.0.2:" << device.port() << " is taken";

  auto transport = this->make(contract_endpoints(device.port()));
  std::vector<PacketRecord> tapped;
  transport->set_packet_tap([&](const PacketRecord& packet) { tapped.push_back(packet); });
  std::vector<DatagramTransport::Arrival> arrivals;
  transport->set_receive_handler(
      [&](const std::uint8_t*, int) { arrivals.push_back(transport->current_arrival()); });
  this->open_or_fail(*transport, {true, {}});
  const std::uint16_t port = transport->bound_port();
  transport->send(Bytes{'B'});
  transport->send_to({false, "127.0.0.2"}, Bytes{'U'});
  EXPECT_EQ(transport->bound_port(), port);
  ASSERT_TRUE(this->wait_until(
      [&] { return !device.received().empty() && !other_device.received().empty(); }));

  const Bytes reply = make_datagram(4, 1, {2, 0, 0, 0, 0, 1});
  ASSERT_EQ(other_device.send(reply, port), reply.size());
  ASSERT_TRUE(this->wait_until([&] { return !arrivals.empty(); }));
  EXPECT_EQ(arrivals[0].sender_address, "127.0.0.2");
  if (TypeParam::kReadsArrivalInterface) {
    EXPECT_EQ(arrivals[0].interface_name, "lo");
  }
  EXPECT_TRUE(transport->current_arrival().sender_address.empty()) << "valid only in the handler";

  ASSERT_EQ(tapped.size(), 3u);
  const Ipv4Address one{127, 0, 0, 1}, two{127, 0, 0, 2};
  EXPECT_EQ(tapped[0].direction, PacketRecord::Direction::Sent);
  EXPECT_EQ(tapped[0].source, one);  // the bind address
  EXPECT_EQ(tapped[0].destination, one);
  EXPECT_EQ(tapped[0].payload, Bytes{'B'});
  EXPECT_EQ(tapped[1].destination, two);
  EXPECT_EQ(tapped[1].destination_port, device.port());
  EXPECT_EQ(tapped[1].source_port, port);
  EXPECT_EQ(tapped[2].direction, PacketRecord::Direction::Received);
  EXPECT_EQ(tapped[2].source, two);
  EXPECT_EQ(tapped[2].source_port, device.port());
  EXPECT_EQ(tapped[2].destination_port, port);
  EXPECT_EQ(tapped[2].payload, reply);
  EXPECT_GT(tapped[2].unix_time_us, tapped[0].unix_time_us - 1);
  EXPECT_GT(tapped[0].unix_time_us, 1'600'000'000'000'000);  // wall-clock time
}

// --bind chooses the interface; it must not cost a reply. A device may
// answer to the broadcast address, or to any address of ours: all of it
// reaches a transport bound with --bind 127.0.0.1, as it does one without.
TYPED_TEST_P(UdpTransportContract, with_a_bind_address_replies_to_broadcast_and_other_local_addresses_arrive) {
  if (!TypeParam::kSendsFromBindAddress) GTEST_SKIP() << "the socket is bound to the bind address here";
  for (const char* bind_address : {"127.0.0.1", ""}) {
    SCOPED_TRACE(std::string("bind address '") + bind_address + "'");
    NetworkEndpoints endpoints = contract_endpoints();
    endpoints.bind_address = bind_address;
    auto transport = this->make(endpoints);
    typename TestFixture::Inbox inbox;
    inbox.attach(*transport);
    this->open_or_fail(*transport);
    PeerSocket device;
    ASSERT_TRUE(device.bind("127.0.0.1"));
    const char* destinations[] = {"127.0.0.1", "127.255.255.255", "127.0.0.2"};
    for (std::uint8_t n = 0; n < std::size(destinations); ++n)
      ASSERT_GT(device.send(Bytes{n}, transport->bound_port(), destinations[n]), 0u) << destinations[n];
    EXPECT_TRUE(this->wait_until([&] { return inbox.datagrams.size() >= std::size(destinations); }));
    std::set<int> arrived;
    for (const Bytes& d : inbox.datagrams)
      if (d.size() == 1) arrived.insert(d[0]);
    for (int n = 0; n < static_cast<int>(std::size(destinations)); ++n)
      EXPECT_TRUE(arrived.count(n)) << "lost what was sent to " << destinations[n];
  }
}

// What goes out carries the bind address as its source, to the broadcast
// address and to a device alike; without one the system picks the source.
TYPED_TEST_P(UdpTransportContract, sends_from_the_bind_address) {
  if (!TypeParam::kSendsFromBindAddress) GTEST_SKIP() << "the socket is bound to the bind address here";
  PeerSocket listener;  // all addresses, to hear the broadcast too
  ASSERT_TRUE(listener.bind("0.0.0.0"));
  const struct {
    const char* bind_address;
    Destination destination;
    const char* source;
  } cases[] = {
      {"127.0.0.2", {true, {}}, "127.0.0.2"},
      {"127.0.0.2", {false, "127.0.0.1"}, "127.0.0.2"},
      {"127.0.0.3", {true, {}}, "127.0.0.3"},
      {"", {true, {}}, "127.0.0.1"},
      {"", {false, "127.0.0.1"}, "127.0.0.1"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bind_address) + " to " +
                 (c.destination.broadcast ? "the broadcast address" : c.destination.address));
    NetworkEndpoints endpoints = contract_endpoints(listener.port());
    endpoints.broadcast_address = "127.255.255.255";
    endpoints.bind_address = c.bind_address;
    auto transport = this->make(endpoints);
    this->open_or_fail(*transport, c.destination);
    transport->send(Bytes{'S'});
    ASSERT_TRUE(this->wait_until([&] { return listener.received().size() > seen; }));
    const auto& got = listener.received()[seen++];
    EXPECT_EQ(got.bytes, Bytes{'S'});
    EXPECT_EQ(got.from, c.source);
    EXPECT_EQ(got.from_port, transport->bound_port());
  }
}

// The bind address must be one of ours, as when the socket was bound to it.
TYPED_TEST_P(UdpTransportContract, a_bind_address_that_is_not_ours_cannot_be_opened) {
  if (running_under_wine()) GTEST_SKIP() << "Wine binds to an address Windows refuses";
  NetworkEndpoints endpoints = contract_endpoints();
  endpoints.bind_address = "192.0.2.1";  // documentation range, on no interface here
  auto transport = this->make(endpoints);
  std::string error;
  EXPECT_FALSE(transport->open({true, {}}, error));
  EXPECT_NE(error.find(TypeParam::kSendsFromBindAddress ? "192.0.2.1" : ""), std::string::npos) << error;
  EXPECT_FALSE(transport->is_open());
}

TYPED_TEST_P(UdpTransportContract, a_closed_transport_neither_sends_nor_binds) {
  auto transport = this->make();
  transport->send(Bytes{1, 2, 3});
  EXPECT_FALSE(transport->is_open());
  EXPECT_EQ(transport->bound_port(), 0);
  transport->close();
  transport->close();
  this->open_or_fail(*transport);
  EXPECT_TRUE(transport->is_open());
  transport->close();
  EXPECT_FALSE(transport->is_open());
  this->open_or_fail(*transport);  // the same object opens again
  EXPECT_TRUE(transport->is_open());
}

// The engine closes and reopens the socket from inside its receive handler.
TYPED_TEST_P(UdpTransportContract, the_handler_may_close_and_reopen_the_socket) {
  auto transport = this->make();
  this->open_or_fail(*transport);
  const std::uint16_t port = transport->bound_port();
  int calls = 0;
  transport->set_receive_handler([&](const std::uint8_t*, int) {
    ++calls;
    transport->close();
    std::string error;
    transport->open({true, {}}, error);
  });
  PeerSocket sender;
  ASSERT_TRUE(sender.bind("127.0.0.1"));
  ASSERT_GT(sender.send(Bytes{1}, port), 0u);
  ASSERT_GT(sender.send(Bytes{1}, port), 0u);  // still queued on the old socket
  ASSERT_TRUE(this->wait_until([&] { return calls >= 1; }));
  EXPECT_TRUE(transport->is_open());
  const std::uint16_t new_port = transport->bound_port();
  ASSERT_GT(sender.send(Bytes{2}, new_port), 0u);
  EXPECT_TRUE(this->wait_until([&] { return calls >= 2; }));
}

REGISTER_TYPED_TEST_SUITE_P(UdpTransportContract, receives_a_burst_of_255_datagrams,
                            datagrams_beyond_1301_bytes_are_receive_errors,
                            a_port_held_by_another_socket_cannot_be_opened,
                            sends_to_the_destination_it_was_opened_for,
                            send_to_keeps_the_socket_and_the_tap_and_arrival_see_both_ends,
                            with_a_bind_address_replies_to_broadcast_and_other_local_addresses_arrive,
                            sends_from_the_bind_address, a_bind_address_that_is_not_ours_cannot_be_opened,
                            a_closed_transport_neither_sends_nor_binds,
                            the_handler_may_close_and_reopen_the_socket);

}  // namespace tvk::test
