// Several transports on one socket: what each channel sends, where each
// received datagram goes, and that opening and closing a channel leaves the
// shared socket and the other channels alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/datagram_mux.h"
#include "tests/support/fake_transport.h"

namespace tvk {
namespace {

using test::make_datagram;
using Bytes = std::vector<std::uint8_t>;

// Three MACs that differ only in their last byte. The fixture gives A and B device channels and
// never gives the third one a channel, so datagrams carrying it have to fall to the default
// channel.
const Mac kMacA{0x02, 0, 0, 0, 0, 0x0A};
const Mac kMacB{0x02, 0, 0, 0, 0, 0x0B};
const Mac kMacOther{0x02, 0, 0, 0, 0, 0x0C};

class MuxTest : public ::testing::Test {
 protected:
  // The handlers are set once, in the constructor body, which runs after every member is built.
  // Every later test therefore sees deliveries only through search, a and b.
  MuxTest() {
    listen(mux.default_channel(), search);
    listen(mux.device_channel(kMacA), a);
    listen(mux.device_channel(kMacB), b);
  }

  // A negative length, which is what deliver_error hands over, is recorded as an empty vector. A
  // receive error then shows up as one empty entry, and no bytes are read from the pointer.
  static void listen(DatagramTransport& channel, std::vector<Bytes>& into) {
    channel.set_receive_handler([&into](const std::uint8_t* bytes, int length) {
      into.push_back(length < 0 ? Bytes{} : Bytes(bytes, bytes + length));
    });
  }
  // ASSERT_TRUE inside a void helper ends only this helper on failure. The calling test goes on,
  // but gtest still marks it failed and prints the platform text.
  static void open(DatagramTransport& channel, const Destination& destination) {
    std::string error;
    ASSERT_TRUE(channel.open(destination, error)) << error;
  }
  // A is opened unicast to one address, while the default channel and B are opened broadcast. The
  // send test relies on these three different destinations.
  void open_all() {
    open(mux.default_channel(), {true, {}});
    open(mux.device_channel(kMacA), {false, "127.0.1.10"});
    open(mux.device_channel(kMacB), {true, {}});
  }

  // socket is declared before mux, so it is built first and destroyed last, and mux is built from
  // it.
  test::FakeTransport socket;
  DatagramMux mux{socket};
  std::vector<Bytes> search, a, b;
};

// Each case clears all three lists, pushes one datagram through the shared socket, and requires it
// in exactly one list, byte for byte unchanged.
TEST_F(MuxTest, each_datagram_reaches_the_channel_of_the_mac_it_carries) {
  open_all();
  struct Case {
    const char* label;
    Bytes datagram;
    std::vector<Bytes>* expected;
  };
  const std::vector<Case> cases{
      {"device A", make_datagram(4, 4, kMacA, {0, 1, 0}), &a},
      {"device B", make_datagram(3, 13, kMacB), &b},
      {"a device without channel", make_datagram(4, 1, kMacOther, {1, 2, 3}), &search},
      {"shorter than a MAC", Bytes{'T', 'V', 'K', 4, 1, 2, 0, 0}, &search},
      // The frame is not checked here: the engine behind the channel does.
      {"a bad checksum still goes by its MAC", [] {
         // Inverting the final byte spoils the frame but leaves the MAC bytes intact, so routing
         // must still pick A.
         Bytes d = make_datagram(4, 4, kMacA);
         d.back() ^= 0xFF;
         return d;
       }(), &a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    search.clear(), a.clear(), b.clear();
    socket.deliver(c.datagram);
    // Comparing list pointers picks the one list that must hold one entry. The other two must stay
    // empty.
    for (auto* list : {&search, &a, &b})
      EXPECT_EQ(list->size(), list == c.expected ? 1u : 0u);
    // If the expected list is empty, ASSERT ends the test here, so front() never reads an empty
    // vector.
    ASSERT_EQ(c.expected->size(), 1u);
    EXPECT_EQ(c.expected->front(), c.datagram);
  }
  // The last case expected a and cleared search beforehand, so search is empty at this point. One
  // entry after the error therefore means the error went to the default channel.
  socket.deliver_error();
  ASSERT_EQ(search.size(), 1u) << "a receive error has no MAC: the default channel's";
  EXPECT_TRUE(search.back().empty());
}

TEST_F(MuxTest, the_socket_opens_once_and_each_channel_sends_to_its_own_destination) {
  open_all();
  // An engine closes and reopens its socket before every request.
  mux.device_channel(kMacA).close();
  open(mux.device_channel(kMacA), {false, "127.0.1.10"});
  EXPECT_EQ(socket.opens, 1);
  EXPECT_TRUE(socket.is_open());

  const Bytes to_a = make_datagram(4, 4, kMacA), to_b = make_datagram(4, 5, kMacB);
  mux.device_channel(kMacA).send(to_a);
  mux.device_channel(kMacB).send(to_b);
  // send_to takes the destination from each call instead of the channel's own.
  mux.default_channel().send_to({false, "127.0.1.99"}, to_b);
  ASSERT_EQ(socket.sent.size(), 3u);
  EXPECT_EQ(socket.sent[0].destination, (Destination{false, "127.0.1.10"}));
  EXPECT_EQ(socket.sent[0].bytes, to_a);
  // B was opened broadcast, so its datagram leaves with the broadcast destination.
  EXPECT_EQ(socket.sent[1].destination, (Destination{true, {}}));
  EXPECT_EQ(socket.sent[2].destination, (Destination{false, "127.0.1.99"}));
}

TEST_F(MuxTest, a_closed_channel_drops_its_datagrams_and_sends_nothing_while_the_others_go_on) {
  open_all();
  auto& channel_a = mux.device_channel(kMacA);
  channel_a.close();
  EXPECT_FALSE(channel_a.is_open());
  EXPECT_TRUE(mux.device_channel(kMacB).is_open());
  EXPECT_TRUE(socket.is_open()) << "closing a channel leaves the shared socket open";

  socket.deliver(make_datagram(4, 4, kMacA));
  socket.deliver(make_datagram(4, 4, kMacB));
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(search.empty()) << "a closed device channel still claims its MAC";
  EXPECT_EQ(b.size(), 1u);
  // The counter holds only A's one delivery. B's datagram went to its own open channel.
  EXPECT_EQ(channel_a.dropped_while_closed(), 1);

  // The socket has sent nothing since open_all, so any entry here would come from the closed
  // channel.
  channel_a.send(make_datagram(4, 4, kMacA));
  EXPECT_TRUE(socket.sent.empty());
}

TEST_F(MuxTest, a_failing_socket_leaves_the_channel_closed_with_the_platform_text) {
  // The test transport fails its open with this text, and the mux hands it through to error
  // unchanged.
  socket.fail_open_with = "address in use";
  std::string error;
  EXPECT_FALSE(mux.device_channel(kMacA).open({true, {}}, error));
  EXPECT_EQ(error, "address in use");
  EXPECT_FALSE(mux.device_channel(kMacA).is_open());

  socket.fail_open_with.clear();
  open(mux.device_channel(kMacA), {true, {}});
  // Only the shared socket is closed here. A is never closed itself, yet it must read as closed
  // afterwards.
  mux.close_socket();
  EXPECT_FALSE(mux.device_channel(kMacA).is_open()) << "a channel is open only on an open socket";
}

}  // namespace
}  // namespace tvk
