// "YOQ ping": the request, its sequence numbers, the resend after every
// timeout and the endless loop with the progress bar, on simulated devices
// and the virtual clock.

#include <gtest/gtest.h>

#include "operations/tvk_ping.h"
#include "tests/core/io_test_fixture.h"

namespace tvk::test {
namespace {

using B = ControlBoard;
using F = IoPortsForm;
using Bytes = std::vector<std::uint8_t>;

// The exact log line written for each ping timeout. Tests count how often it occurs instead of
// reading the log tail, because resends and replies interleave.
const std::string kTimeoutLine = "'tvk ping' caused Timeout, resending ping...";

// Builds the byte image a ping must have: the common request head for version, command and MAC,
// the two bytes 0x00 0x40, the 32-bit sequence, the filler bytes 1 to 64, and then whatever
// sealed() adds.
Bytes expected_ping(std::uint8_t version, const Mac& mac, std::uint32_t sequence) {
  Bytes b = request_head(version, cmd::Ping, mac);
  b.insert(b.end(), {0x00, 0x40});
  // Shifts 24, 16, 8 and 0 put the high byte first, so 0x01020304 becomes 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(sequence >> shift));
  for (int i = 1; i <= 64; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return sealed(b);
}

TEST(PingRequest, sequence_high_byte_first_then_the_filler_1_to_64) {
  TTVKDevice device;
  device.protocol_version = 2;
  device.mac = {1, 2, 3, 4, 5, 6};
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_ping(buffer, device, 0x01020304);
  // The length field, sequence and filler take 2 + 4 + 64 = 70 of the 82 bytes; the other 12 come
  // from the request head and the seal.
  ASSERT_EQ(length, 82);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), expected_ping(2, device.mac, 0x01020304));
}

class Ping : public IoFixture {
 public:
  void endless(bool on) { tool->check_changed(&B::CheckBox_ping, on); }
  void ping() { tool->command(&B::YOQping1); }
  // Counts the Ping datagrams recorded since the last network.clear_sent(), so later tests clear
  // first in order to measure only what follows.
  std::size_t pings() { return sent_of(cmd::Ping).size(); }
  std::size_t lines_with(const std::string& text) {
    return static_cast<std::size_t>(std::count(log().begin(), log().end(), text));
  }
};

// The second ping can go out only because a reply leaves the engine not busy while Ping is still
// its pending operation.
TEST_F(Ping, the_first_pings_carry_0_and_1_and_go_broadcast_even_to_a_coldfire) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_with();
  const std::size_t lines = log().size();
  ping();
  clock.advance(10);
  EXPECT_EQ(engine().pending_op(), cmd::Ping) << "stays pending after the reply";
  EXPECT_FALSE(engine().busy());
  ping();
  clock.advance(10);

  const auto sent = sent_of(cmd::Ping);
  ASSERT_EQ(sent.size(), 2u);
  for (std::uint32_t seq = 0; seq < 2; ++seq) {
    EXPECT_EQ(sent[seq].bytes, expected_ping(4, d.mac(), seq));
    EXPECT_TRUE(sent[seq].destination.broadcast);
  }
  // The device last saw sequence 1, while the session counter has already moved to 2, the number
  // the next ping will carry.
  EXPECT_EQ(d.last_ping_sequence(), 1u);
  EXPECT_EQ(session().ping().ping_sequence(), 2u);
  EXPECT_TRUE(log_since(lines).empty()) << "no line for a reply";
  // Outside the endless loop the bar keeps a maximum of 100; only the loop sets it to 500.
  EXPECT_EQ(board().ProgressBar1.max, 100) << "the bar is the loop's only";
  // 5000 ms is far past any ping timeout, so a resend of an answered ping would show up here.
  clock.advance(5000);
  EXPECT_EQ(pings(), 2u) << "answered pings are not resent";
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Ping, a_reply_from_another_device_is_not_taken) {
  sim::SimDevice& a = add(device(4, 49, true, 1));
  sim::SimDevice& other = add(device(4, 49, true, 2));
  start_with("[Options]\nfeatures=49152\n");  // service mode and unhandled datagrams
  select(a);
  // Device a stays silent, so the only ping reply on the wire is the one injected from the other
  // device.
  a.switches().no_answer.insert(cmd::Ping);
  ping();
  clock.advance(5);
  network.inject(sim::SimDevice::seal(other.start_reply(cmd::Ping)));
  clock.advance(5);
  EXPECT_TRUE(engine().busy()) << "still waiting for the selected device";
  // The "unhandled" line shows that the foreign reply took the unhandled-datagram path instead of
  // completing the ping.
  EXPECT_TRUE(logged("unhandled Datagramm 9..."));
  clock.advance(1000);
  // Waiting for the selected device ends in one timeout and one resend, which gives two pings in
  // total.
  EXPECT_EQ(lines_with(kTimeoutLine), 1u);
  EXPECT_EQ(pings(), 2u);
}

TEST_F(Ping, every_timeout_resends_with_the_next_number_until_a_reply_comes) {
  sim::SimDevice& d = add(device(3, 4, true, 1));
  start_with("[Options]\nfeatures=32768\n[Timeouts]\nTVK_TIMEOUT_09=700\n");
  d.switches().no_answer.insert(cmd::Ping);
  ping();
  // Each round takes 699 ms with no new line, then 1 ms that adds exactly one. This shows the 700
  // ms timeout restarts with every resend.
  for (int timeouts = 1; timeouts <= 3; ++timeouts) {
    clock.advance(699);
    EXPECT_EQ(lines_with(kTimeoutLine), static_cast<std::size_t>(timeouts - 1));
    clock.advance(1);
    EXPECT_EQ(lines_with(kTimeoutLine), static_cast<std::size_t>(timeouts));
    EXPECT_EQ(engine().pending_op(), cmd::Ping);
    EXPECT_TRUE(engine().busy());
    EXPECT_TRUE(network.is_open()) << "closed by the timeout, opened again by the resend";
  }
  const auto sent = sent_of(cmd::Ping);
  ASSERT_EQ(sent.size(), 4u);
  // Four pings, the first plus three resends, carry sequences 0 to 3 in order.
  for (std::uint32_t seq = 0; seq < 4; ++seq) EXPECT_EQ(sent[seq].bytes, expected_ping(3, d.mac(), seq));

  // Once the device answers again, the resend already sent (sequence 3) is answered, so no fourth
  // timeout follows.
  d.switches().no_answer.clear();
  clock.advance(5000);
  EXPECT_EQ(lines_with(kTimeoutLine), 3u) << "the resend on its way is answered";
  EXPECT_EQ(pings(), 4u);
  EXPECT_FALSE(engine().busy());
  EXPECT_TRUE(dialogs.boxes.empty()) << "a ping timeout is a log line, not a box";
}

TEST_F(Ping, endless_loop_counts_replies_on_the_bar_and_ends_with_the_reply_after_unchecking) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_with();
  const std::size_t lines = log().size();
  endless(true);
  ping();
  EXPECT_EQ(board().ProgressBar1.max, 500);
  clock.advance(300);
  const std::size_t early = pings();
  // More than 100 pings in 300 ms means each reply sends the next ping at once instead of waiting
  // for a timer.
  EXPECT_GT(early, 100u) << "each reply sends the next ping at once";
  // The bar counts replies, that is, every ping but the one still outstanding.
  EXPECT_EQ(board().ProgressBar1.position, static_cast<int>(early - 1)) << "one step per reply";

  clock.advance(900);  // past 500 replies: the bar starts again at 0
  const std::size_t later = pings();
  ASSERT_GT(later, 501u);
  // The position wraps modulo 500: for example 623 pings mean 622 replies, which puts the bar at
  // 122.
  EXPECT_EQ(board().ProgressBar1.position, static_cast<int>((later - 1) % 500));
  EXPECT_GE(d.requests_of(cmd::Ping) + 1, static_cast<int>(later)) << "the last one may still be on its way";

  endless(false);
  clock.advance(100);
  const std::size_t stopped = pings();
  EXPECT_LE(stopped, later + 1) << "the reply in flight ends the loop";
  clock.advance(5000);
  EXPECT_EQ(pings(), stopped);
  EXPECT_FALSE(engine().busy());
  EXPECT_TRUE(log_since(lines).empty());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Ping, another_command_replaces_the_endless_loop) {
  struct Case { const char* what; std::function<void(Ping&)> give; std::function<void(Ping&)> check; };
  const std::vector<Case> cases = {
      {"a read in the IO dialog",
       [](Ping& f) {
         f.choose_port(2);
         f.press(&F::Button1);
       },
       [](Ping& f) { EXPECT_EQ(f.boxes(), 0x96); }},
      {"a search",
       [](Ping& f) { f.tool->command(&B::AllDevices1); },
       [](Ping& f) { EXPECT_TRUE(f.logged("1 devices found")); }},
  };
  sim::SimDevice& d = add(device(4, 49, true, 1));
  d.io_port(2).latch = 0x96;
  start_with();
  // The same fixture is reused for every case, so the loop is started again for each case and the
  // device keeps its latch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endless(true);
    ping();
    clock.advance(50);
    ASSERT_GT(pings(), 10u);
    c.give(*this);
    // Clearing after the other command makes the zero counts below prove that neither the loop nor
    // its timeout timer survived.
    network.clear_sent();
    clock.advance(3000);
    EXPECT_EQ(pings(), 0u);
    EXPECT_EQ(lines_with(kTimeoutLine), 0u);
    c.check(*this);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(Ping, duplicated_and_late_replies_do_not_start_a_second_loop) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_with();
  endless(true);
  ping();
  clock.advance(100);
  network.clear_sent();
  clock.advance(200);
  // Taken after the loop has settled, this is the ping count of one undisturbed loop over 200 ms.
  const std::size_t one_loop = pings();  // a round trip is 2 ms

  // Twenty duplicated replies may add at most one ping; a second loop would roughly double the
  // count.
  network.reply_faults().duplicate_next(20);
  clock.advance(100);
  network.clear_sent();
  clock.advance(200);
  EXPECT_LE(pings(), one_loop + 1);

  // A device slower than the timeout: each answer comes after its ping was
  // resent, so every ping times out, one after the other.
  endless(false);
  // The 100 ms lets the reply in flight end the old loop before the device is slowed down.
  clock.advance(100);
  d.switches().answer_delay_ms[cmd::Ping] = 1300;
  endless(true);
  network.clear_sent();
  const std::size_t lines = lines_with(kTimeoutLine);
  ping();
  clock.advance(10'000);
  // The first ping plus ten resends, one per timeout, give eleven pings and ten timeout lines in
  // 10 000 ms; late answers start no extra pings.
  EXPECT_EQ(pings(), 11u);
  EXPECT_EQ(lines_with(kTimeoutLine) - lines, 10u);
}

}  // namespace
}  // namespace tvk::test
