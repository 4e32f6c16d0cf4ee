#include "protocol/qt/qt_udp_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QUdpSocket>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/qt_wait.h"
#include "tests/sim/sim_test_support.h"

namespace tvk {
namespace {

using test::wait_until;
using Bytes = std::vector<std::uint8_t>;

NetworkEndpoints loopback_endpoints(quint16 device_port = 9, quint16 local_port = 0) {
  NetworkEndpoints endpoints;
  endpoints.broadcast_address = "127.0.0.1";
  endpoints.device_port = device_port;
  endpoints.local_port = local_port;
  endpoints.bind_address = "127.0.0.1";
  return endpoints;
}

// Every datagram the transport hands over, with its length (-1: error).
struct Inbox {
  void attach(QtUdpTransport& transport) {
    transport.set_receive_handler([this](const std::uint8_t* bytes, int length) {
      lengths.push_back(length);
      datagrams.push_back(length > 0 ? Bytes(bytes, bytes + length) : Bytes{});
    });
  }
  std::vector<int> lengths;
  std::vector<Bytes> datagrams;
};

void open_or_fail(QtUdpTransport& transport, Destination destination = {true, {}}) {
  std::string error;
  ASSERT_TRUE(transport.open(destination, error)) << error;
}

qint64 send_to(QUdpSocket& sender, const Bytes& datagram, quint16 port,
               const QHostAddress& to = QHostAddress::LocalHost) {
  return sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                              static_cast<qint64>(datagram.size()), to, port);
}

// A whole network answering at once must not overflow the socket: every
// datagram of a burst arrives, one handler call each.
TEST(QtUdpTransport, receives_a_burst_of_255_datagrams) {
  QtUdpTransport transport(loopback_endpoints());
  Inbox inbox;
  inbox.attach(transport);
  open_or_fail(transport);
  ASSERT_NE(transport.bound_port(), 0);
  EXPECT_GT(transport.receive_buffer_size(), 0);
  if (::geteuid() == 0) {
    EXPECT_GE(transport.receive_buffer_size(), QtUdpTransport::kWantedReceiveBufferBytes);
  }

  QUdpSocket sender;
  ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
  constexpr int kBurst = 255;
  for (int n = 0; n < kBurst; ++n) {
    Bytes payload(24, 0);
    payload[0] = static_cast<std::uint8_t>(n);
    const Bytes datagram = tvk::test::make_datagram(4, 1, {2, 0, 0, 0, 0, 1}, payload);
    ASSERT_EQ(datagram.size(), 36u);
    ASSERT_EQ(send_to(sender, datagram, transport.bound_port()), 36);
  }
  EXPECT_TRUE(wait_until([&] { return inbox.lengths.size() >= kBurst; }));
  std::set<int> numbers;
  for (const Bytes& d : inbox.datagrams)
    if (d.size() == 36) numbers.insert(d[11]);
  EXPECT_EQ(inbox.lengths.size(), static_cast<std::size_t>(kBurst));
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kBurst));
}

// The receive buffer holds 1301 bytes; a larger datagram is a receive error
// and is discarded whole, without disturbing the next one.
TEST(QtUdpTransport, datagrams_beyond_1301_bytes_are_receive_errors) {
  QtUdpTransport transport(loopback_endpoints());
  Inbox inbox;
  inbox.attach(transport);
  open_or_fail(transport);
  QUdpSocket sender;
  ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
  const struct {
    std::size_t size;
    int reported;
  } cases[] = {{1300, 1300}, {1301, 1301}, {1302, -1}, {4000, -1}, {36, 36}};
  for (const auto& c : cases)
    ASSERT_GT(send_to(sender, Bytes(c.size, 0x5A), transport.bound_port()), 0);
  ASSERT_TRUE(wait_until([&] { return inbox.lengths.size() >= std::size(cases); }));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(inbox.lengths[i], cases[i].reported) << "size " << cases[i].size;
}

TEST(QtUdpTransport, a_port_held_by_another_socket_cannot_be_opened) {
  QtUdpTransport holder(loopback_endpoints());
  open_or_fail(holder);
  for (const char* bind_address : {"127.0.0.1", ""}) {
    NetworkEndpoints endpoints = loopback_endpoints(9, holder.bound_port());
    endpoints.bind_address = bind_address;
    QtUdpTransport second(endpoints);
    std::string error;
    EXPECT_FALSE(second.open({true, {}}, error)) << "bind address '" << bind_address << "'";
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(second.is_open());
  }
  EXPECT_TRUE(holder.is_open());

  // With a bind address the port is still held on every address.
  QUdpSocket other;
  EXPECT_FALSE(other.bind(QHostAddress("127.0.0.2"), holder.bound_port(), QAbstractSocket::DontShareAddress));
}

// Broadcasts go to the configured broadcast address, unicast to the device;
// both to the device port, from the bound local port.
TEST(QtUdpTransport, sends_to_the_destination_it_was_opened_for) {
  QUdpSocket broadcast_listener;
  ASSERT_TRUE(broadcast_listener.bind(QHostAddress("127.0.0.1"), 0));
  const quint16 device_port = broadcast_listener.localPort();
  QUdpSocket device_listener;
  if (!device_listener.bind(QHostAddress("127.0.0.2"), device_port))
    GTEST_SKIP() << "127.0.0.2:" << device_port << " is taken";

  // Local port 0: every open binds a fresh ephemeral port.
  QtUdpTransport transport(loopback_endpoints(device_port));
  open_or_fail(transport, {true, {}});
  transport.send(Bytes{'B'});
  const quint16 broadcast_from = transport.bound_port();
  open_or_fail(transport, {false, "127.0.0.2"});
  transport.send(Bytes{'U'});
  const quint16 unicast_from = transport.bound_port();

  ASSERT_TRUE(wait_until([&] {
    return broadcast_listener.hasPendingDatagrams() && device_listener.hasPendingDatagrams();
  }));
  const struct {
    QUdpSocket* listener;
    char expected;
    quint16 from;
  } cases[] = {{&broadcast_listener, 'B', broadcast_from}, {&device_listener, 'U', unicast_from}};
  for (const auto& c : cases) {
    char byte = 0;
    quint16 from_port = 0;
    EXPECT_EQ(c.listener->readDatagram(&byte, 1, nullptr, &from_port), 1);
    EXPECT_EQ(byte, c.expected);
    EXPECT_EQ(from_port, c.from);
    EXPECT_FALSE(c.listener->hasPendingDatagrams());
  }
}

// Several devices served at once share the socket: send_to reaches another
// destination without reopening (the port stays), every datagram goes to
// the tap with both ends, and the receive handler learns where a datagram
// came from.
TEST(QtUdpTransport, send_to_keeps_the_socket_and_the_tap_and_arrival_see_both_ends) {
  QUdpSocket device;
  ASSERT_TRUE(device.bind(QHostAddress("127.0.0.1"), 0));
  QUdpSocket other_device;
  if (!other_device.bind(QHostAddress("127.0.0.2"), device.localPort()))
    GTEST_SKIP() << "127.0.0.2:" << device.localPort() << " is taken";

  QtUdpTransport transport(loopback_endpoints(device.localPort()));
  std::vector<PacketRecord> tapped;
  transport.set_packet_tap([&](const PacketRecord& packet) { tapped.push_back(packet); });
  std::vector<DatagramTransport::Arrival> arrivals;
  transport.set_receive_handler(
      [&](const std::uint8_t*, int) { arrivals.push_back(transport.current_arrival()); });
  open_or_fail(transport, {true, {}});
  const quint16 port = transport.bound_port();
  transport.send(Bytes{'B'});
  transport.send_to({false, "127.0.0.2"}, Bytes{'U'});
  EXPECT_EQ(transport.bound_port(), port);
  ASSERT_TRUE(wait_until([&] { return device.hasPendingDatagrams() && other_device.hasPendingDatagrams(); }));

  const Bytes reply = tvk::test::make_datagram(4, 1, {2, 0, 0, 0, 0, 1});
  ASSERT_EQ(send_to(other_device, reply, port), static_cast<qint64>(reply.size()));
  ASSERT_TRUE(wait_until([&] { return !arrivals.empty(); }));
  EXPECT_EQ(arrivals[0].sender_address, "127.0.0.2");
  EXPECT_EQ(arrivals[0].interface_name, "lo");
  EXPECT_TRUE(transport.current_arrival().sender_address.empty()) << "valid only in the handler";

  ASSERT_EQ(tapped.size(), 3u);
  const Ipv4Address one{127, 0, 0, 1}, two{127, 0, 0, 2};
  EXPECT_EQ(tapped[0].direction, PacketRecord::Direction::Sent);
  EXPECT_EQ(tapped[0].source, one);  // the bind address
  EXPECT_EQ(tapped[0].destination, one);
  EXPECT_EQ(tapped[0].payload, Bytes{'B'});
  EXPECT_EQ(tapped[1].destination, two);
  EXPECT_EQ(tapped[1].destination_port, device.localPort());
  EXPECT_EQ(tapped[1].source_port, port);
  EXPECT_EQ(tapped[2].direction, PacketRecord::Direction::Received);
  EXPECT_EQ(tapped[2].source, two);
  EXPECT_EQ(tapped[2].source_port, device.localPort());
  EXPECT_EQ(tapped[2].destination_port, port);
  EXPECT_EQ(tapped[2].payload, reply);
  EXPECT_GT(tapped[2].unix_time_us, tapped[0].unix_time_us - 1);
  EXPECT_GT(tapped[0].unix_time_us, 1'600'000'000'000'000);  // wall-clock time
}

// --bind chooses the interface; it must not cost a reply. A device may
// answer to the broadcast address, or to any address of ours: all of it
// reaches a transport bound with --bind 127.0.0.1, as it does one without.
TEST(QtUdpTransport, with_a_bind_address_replies_to_broadcast_and_other_local_addresses_arrive) {
  for (const char* bind_address : {"127.0.0.1", ""}) {
    SCOPED_TRACE(std::string("bind address '") + bind_address + "'");
    NetworkEndpoints endpoints = loopback_endpoints();
    endpoints.bind_address = bind_address;
    QtUdpTransport transport(endpoints);
    Inbox inbox;
    inbox.attach(transport);
    open_or_fail(transport);
    QUdpSocket device;
    ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0));
    const char* destinations[] = {"127.0.0.1", "127.255.255.255", "127.0.0.2"};
    for (std::uint8_t n = 0; n < std::size(destinations); ++n)
      ASSERT_GT(send_to(device, Bytes{n}, transport.bound_port(), QHostAddress(destinations[n])), 0)
          << destinations[n];
    EXPECT_TRUE(wait_until([&] { return inbox.datagrams.size() >= std::size(destinations); }));
    std::set<int> arrived;
    for (const Bytes& d : inbox.datagrams)
      if (d.size() == 1) arrived.insert(d[0]);
    for (int n = 0; n < static_cast<int>(std::size(destinations)); ++n)
      EXPECT_TRUE(arrived.count(n)) << "lost what was sent to " << destinations[n];
  }
}

// What goes out carries the bind address as its source, to the broadcast
// address and to a device alike; without one the system picks the source.
TEST(QtUdpTransport, sends_from_the_bind_address) {
  QUdpSocket listener;  // all addresses, to hear the broadcast too
  ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, 0));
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
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bind_address) + " to " +
                 (c.destination.broadcast ? "the broadcast address" : c.destination.address));
    NetworkEndpoints endpoints = loopback_endpoints(listener.localPort());
    endpoints.broadcast_address = "127.255.255.255";
    endpoints.bind_address = c.bind_address;
    QtUdpTransport transport(endpoints);
    open_or_fail(transport, c.destination);
    transport.send(Bytes{'S'});
    ASSERT_TRUE(wait_until([&] { return listener.hasPendingDatagrams(); }));
    char byte = 0;
    QHostAddress from;
    quint16 from_port = 0;
    EXPECT_EQ(listener.readDatagram(&byte, 1, &from, &from_port), 1);
    EXPECT_EQ(byte, 'S');
    EXPECT_EQ(from, QHostAddress(c.source));
    EXPECT_EQ(from_port, transport.bound_port());
  }
}

// The bind address must be one of ours, as when the socket was bound to it.
TEST(QtUdpTransport, a_bind_address_that_is_not_ours_cannot_be_opened) {
  NetworkEndpoints endpoints = loopback_endpoints();
  endpoints.bind_address = "192.0.2.1";  // documentation range, on no interface here
  QtUdpTransport transport(endpoints);
  std::string error;
  EXPECT_FALSE(transport.open({true, {}}, error));
  EXPECT_NE(error.find("192.0.2.1"), std::string::npos) << error;
  EXPECT_FALSE(transport.is_open());
}

TEST(QtUdpTransport, a_closed_transport_neither_sends_nor_binds) {
  QtUdpTransport transport(loopback_endpoints());
  transport.send(Bytes{1, 2, 3});
  EXPECT_FALSE(transport.is_open());
  EXPECT_EQ(transport.bound_port(), 0);
  transport.close();
  transport.close();
  open_or_fail(transport);
  EXPECT_TRUE(transport.is_open());
  transport.close();
  EXPECT_FALSE(transport.is_open());
  open_or_fail(transport);  // the same object opens again
  EXPECT_TRUE(transport.is_open());
}

// The engine closes and reopens the socket from inside its receive handler.
TEST(QtUdpTransport, the_handler_may_close_and_reopen_the_socket) {
  QtUdpTransport transport(loopback_endpoints());
  open_or_fail(transport);
  const quint16 port = transport.bound_port();
  int calls = 0;
  transport.set_receive_handler([&](const std::uint8_t*, int) {
    ++calls;
    transport.close();
    std::string error;
    transport.open({true, {}}, error);
  });
  QUdpSocket sender;
  ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
  ASSERT_GT(send_to(sender, Bytes{1}, port), 0);
  ASSERT_TRUE(wait_until([&] { return calls >= 1; }));
  EXPECT_TRUE(transport.is_open());
  const quint16 new_port = transport.bound_port();
  ASSERT_GT(send_to(sender, Bytes{2}, new_port), 0);
  EXPECT_TRUE(wait_until([&] { return calls >= 2; }));
}

}  // namespace
}  // namespace tvk
