/*
 * Drives RequestEngine through a test transport and a VirtualScheduler. The engine sends a request
 * on behalf of a recording operation, and each test then delivers datagrams and checks which ones
 * reach the operation's reply step, what the pending code becomes, whether timer1 keeps running
 * and which hooks fired. SetUp selects one device MAC, gives every timeout entry 1000 ms except
 * entry 12, which gets 0, and counts the calls to each hook. start opens the socket and sends a
 * bare sealed header, so each test begins with one pending request owned by op. Expiry is produced
 * by advancing the clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/request_engine.h"
#include "tests/support/fake_transport.h"

namespace tvk {
namespace {

using test::make_datagram;

// Replies are matched against kSelected. kOther plays any other device on the network.
const Mac kSelected{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Mac kOther{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

struct EngineFixture;

// An operation that records what the engine hands it.
struct RecordingOperation final : Operation {
  // These point at fixture vectors and must be set before the engine calls either step, because
  // both steps dereference them. SetUp sets them for op.
  std::vector<int>* replies = nullptr;
  std::vector<int>* timeouts = nullptr;
  std::uint8_t code = 0;  // of its last request
  EepromMode mode = EepromMode::Idle;
  // Left empty, it makes a reply count as Done. Tests set it to inspect the Datagram or to return
  // Failed.
  std::function<StepOutcome(const Datagram&)> step;

  StepOutcome on_reply(const Datagram& d) override {
    replies->push_back(code);
    return step ? step(d) : StepOutcome::Done;
  }
  void on_timeout() override { timeouts->push_back(code); }
  // The engine reads this at reply time, so a test may change mode after start and the new mode
  // decides whether an EEPROM reply is taken.
  EepromMode eeprom_mode() const override { return mode; }
};

struct EngineFixture : ::testing::Test {
  test::FakeTransport transport;
  VirtualScheduler clock;
  // Built from transport and clock, which are declared above it and therefore constructed first.
  RequestEngine engine{transport, clock};
  std::vector<std::string> log;
  std::vector<int> replies;       // pending code of each reply step run
  std::vector<int> timeouts;      // pending code of each timeout step run
  RecordingOperation op;
  // These count calls to the device_name, after_datagram and after_expiry hooks.
  int names = 0;
  int refreshes = 0;
  int expiry_refreshes = 0;
  EngineSettings settings;
  RequestEngine::Hooks hooks;

  void SetUp() override {
    engine.set_selected_mac(kSelected);
    // Entry 12 is set to 0, and a zero interval arms a timer that never fires, as the timer tests
    // show.
    settings.timeouts.fill(1000);
    settings.timeouts[12] = 0;
    // Tests that change settings or hooks later call configure or set_hooks again.
    engine.configure(settings);
    op.replies = &replies;
    op.timeouts = &timeouts;
    hooks.device_name = [this](const Datagram&) { ++names; return true; };
    hooks.log = [this](const std::string& l) { log.push_back(l); };
    hooks.after_datagram = [this] { ++refreshes; };
    hooks.after_expiry = [this] { ++expiry_refreshes; };
    engine.set_hooks(hooks);
  }

  // Starts an operation the way a command does.
  void start(std::uint8_t code) {
    // An ASSERT failure here leaves start, not the test. build_header returns 4, and seal_datagram
    // makes a 6-byte request: five header bytes plus the checksum.
    ASSERT_TRUE(engine.open_socket({true, {}}));
    std::array<std::uint8_t, kSendBufferSize> buffer{};
    const int last = build_header(buffer, 4, code);
    op.code = code;
    engine.send_request(op, static_cast<Command>(code), buffer, seal_datagram(buffer, last));
  }
  // With the default payload of one 0 byte, the datagram is 5 + 6 + 1 + 1 = 13 bytes, and that
  // payload byte is what Datagram::status() returns.
  void receive(std::uint8_t command, const Mac& mac, std::vector<std::uint8_t> payload = {0}) {
    transport.deliver(make_datagram(4, command, mac, std::move(payload)));
  }
};

TEST_F(EngineFixture, reply_is_taken_only_from_the_selected_device_with_the_right_command) {
  settings.feature_mask = kFeatureUnhandledLog;
  engine.configure(settings);
  start(cmd::SaveConfig);
  receive(cmd::SaveConfig, kOther);
  EXPECT_TRUE(replies.empty());
  // The number in the message is the datagram's command byte, 2 for this SaveConfig reply.
  EXPECT_EQ(log, (std::vector<std::string>{"unhandled Datagramm 2..."}));
  EXPECT_EQ(engine.pending_op(), cmd::SaveConfig);
  EXPECT_TRUE(engine.timer1().running());

  receive(cmd::Ping, kSelected);  // right device, wrong command
  EXPECT_TRUE(replies.empty());

  receive(cmd::SaveConfig, kSelected);
  EXPECT_EQ(replies, (std::vector<int>{cmd::SaveConfig}));
  // The matching reply clears the pending code to 0 and stops timer1.
  EXPECT_EQ(engine.pending_op(), 0);
  EXPECT_FALSE(engine.timer1().running());
  EXPECT_EQ(refreshes, 3) << "the menu is refreshed after every datagram";
}

TEST_F(EngineFixture, unhandled_datagrams_are_silent_without_feature_bit_14) {
  start(cmd::SaveConfig);
  receive(cmd::SaveConfig, kOther);
  EXPECT_TRUE(log.empty());
}

// For each request code, the table gives the command byte of its reply. Ping, SetMac and
// EnterFirmware stay pending after their reply; all the other codes in the table clear to 0.
// timer1 stops in every case.
TEST_F(EngineFixture, pending_code_after_a_reply) {
  struct Case { std::uint8_t code; std::uint8_t command; std::uint8_t pending_after; };
  const std::vector<Case> cases = {
      {cmd::SaveConfig, 2, 0},  {cmd::FirmwarePrepare, 3, 0}, {cmd::PageWrite, 4, 0},
      {cmd::FactoryReset, 5, 0}, {cmd::ReadIoPort, 7, 0},      {cmd::WriteIoPort, 6, 0},
      {cmd::Ping, 9, 9},        {cmd::SetMac, 10, 10},        {cmd::FormatEeprom, 12, 0},
      {cmd::EnterFirmware, 15, 15},
  };
  for (const auto& c : cases) {
    replies.clear();
    start(c.code);
    receive(c.command, kSelected);
    EXPECT_EQ(replies, (std::vector<int>{c.code})) << "code " << int(c.code);
    EXPECT_EQ(engine.pending_op(), c.pending_after) << "code " << int(c.code);
    EXPECT_FALSE(engine.timer1().running()) << "code " << int(c.code);
  }
}

// Because Ping stays pending, each further Ping reply reaches the step again.
TEST_F(EngineFixture, a_second_ping_reply_is_taken_again) {
  start(cmd::Ping);
  receive(cmd::Ping, kSelected);
  receive(cmd::Ping, kSelected);
  EXPECT_EQ(replies, (std::vector<int>{cmd::Ping, cmd::Ping}));
  EXPECT_EQ(engine.pending_op(), cmd::Ping);
}

// During a search only Search datagrams, from any MAC, reach the step. Other datagrams are
// consumed silently: no name decoding and no unhandled log, even with the log bit set.
TEST_F(EngineFixture, during_a_search_every_datagram_is_handled_but_only_replies_decoded) {
  settings.feature_mask = kFeatureUnhandledLog;
  engine.configure(settings);
  start(cmd::Search);
  receive(cmd::DeviceName, kOther, {'N', 'a', 'm', 'e', 0});
  receive(cmd::SaveConfig, kSelected);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(names, 0) << "a name datagram is not decoded during a search";
  EXPECT_TRUE(log.empty()) << "and not logged as unhandled";
  receive(cmd::Search, kOther);
  EXPECT_EQ(replies, (std::vector<int>{cmd::Search}));
  EXPECT_TRUE(engine.timer1().running()) << "search replies leave the timer alone";
}

// In Idle and Saving, an EepromRead reply is taken from any MAC. Only Idle stops timer1. In
// Restoring the reply is refused, even from the selected device.
TEST_F(EngineFixture, eeprom_read_reply_is_taken_from_any_device_in_idle_and_saving_mode) {
  for (EepromMode mode : {EepromMode::Idle, EepromMode::Saving}) {
    replies.clear();
    start(cmd::EepromRead);
    op.mode = mode;
    receive(cmd::EepromRead, kOther);
    EXPECT_EQ(replies, (std::vector<int>{cmd::EepromRead}));
    EXPECT_EQ(engine.pending_op(), cmd::EepromRead);
    EXPECT_EQ(engine.timer1().running(), mode == EepromMode::Saving)
        << "a name reply stops the timer; a backup block leaves it to its step";
  }
  replies.clear();
  start(cmd::EepromRead);
  op.mode = EepromMode::Restoring;
  receive(cmd::EepromRead, kSelected);
  EXPECT_TRUE(replies.empty());
}

// The first reply arrives in the default Idle mode and is refused. The same reply is taken once
// mode is Restoring.
TEST_F(EngineFixture, eeprom_write_reply_needs_restoring_mode) {
  start(cmd::EepromWrite);
  receive(cmd::EepromWrite, kOther);
  EXPECT_TRUE(replies.empty());
  op.mode = EepromMode::Restoring;
  receive(cmd::EepromWrite, kOther);
  EXPECT_EQ(replies, (std::vector<int>{cmd::EepromWrite}));
}

// No request is started here, so nothing is pending. A DeviceName datagram goes to the device_name
// hook, and only when that hook returns false is it logged as unhandled, with 8 as its command
// byte.
TEST_F(EngineFixture, device_name_datagrams_go_to_the_name_step_when_nothing_takes_them) {
  receive(cmd::DeviceName, kOther, {'A', 0});
  EXPECT_EQ(names, 1);
  settings.feature_mask = kFeatureUnhandledLog;
  engine.configure(settings);
  hooks.device_name = [](const Datagram&) { return false; };
  engine.set_hooks(hooks);
  receive(cmd::DeviceName, kOther, {'A', 0});
  EXPECT_EQ(log, (std::vector<std::string>{"unhandled Datagramm 8..."}));
}

// The version-5 datagram is dropped without a log line. Flipping byte 12 spoils the checksum and
// logs one line. The receive error adds nothing, yet after_datagram runs for all three deliveries.
TEST_F(EngineFixture, framing_failures_are_dropped_and_only_checksum_errors_are_logged) {
  start(cmd::SaveConfig);
  auto bad_version = make_datagram(5, cmd::SaveConfig, kSelected, {0});
  transport.deliver(bad_version);
  EXPECT_TRUE(log.empty());
  auto flipped = make_datagram(4, cmd::SaveConfig, kSelected, {0, 0x40});
  flipped[12] ^= 1;
  transport.deliver(flipped);
  EXPECT_EQ(log, (std::vector<std::string>{"Checksum Error!"}));
  transport.deliver_error();
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(engine.pending_op(), cmd::SaveConfig) << "a bad datagram does not end the operation";
  EXPECT_EQ(refreshes, 3);
}

// 60 bytes of 0xAA leave junk in the receive buffer. The 13-byte reply must still read as 7 at its
// status, with zeros from index 13 to the end of the buffer.
TEST_F(EngineFixture, short_reply_reads_zeros_beyond_its_end) {
  std::uint8_t status_seen = 0xEE;
  std::vector<std::uint8_t> beyond;
  op.step = [&](const Datagram& d) {
    status_seen = d.status();
    for (int i = 13; i < kReceiveBufferSize; ++i) beyond.push_back(d.at(i));
    return StepOutcome::Done;
  };
  start(cmd::SaveConfig);
  transport.deliver(std::vector<std::uint8_t>(60, 0xAA));  // leaves junk in the buffer
  const auto reply = make_datagram(4, cmd::SaveConfig, kSelected, {7});
  ASSERT_EQ(reply.size(), 13u);
  transport.deliver(reply);
  EXPECT_EQ(status_seen, 7);
  EXPECT_EQ(beyond, std::vector<std::uint8_t>(kReceiveBufferSize - 13, 0));
}

// A Failed step closes the socket and skips the after_datagram hook.
TEST_F(EngineFixture, failed_reply_step_closes_the_socket_and_skips_the_rest) {
  op.step = [](const Datagram&) { return StepOutcome::Failed; };
  start(cmd::Ping);
  receive(cmd::Ping, kSelected);
  EXPECT_FALSE(transport.is_open());
  EXPECT_EQ(refreshes, 0);
}

// timer1 holds the code's 1000 ms timeout, and timer2 is started by hand too. After 1000 ms,
// PageWrite and EnterFirmware keep the socket open and the code pending, while the other codes
// close the socket and clear to 0. In every case the timeout step runs once, timer2 is stopped and
// after_expiry runs once. start reopens the socket each round.
TEST_F(EngineFixture, expiry_closes_or_keeps_the_socket_then_runs_the_timeout_step) {
  struct Case {
    std::uint8_t code;
    bool closes;
  };
  const std::vector<Case> cases = {
      {cmd::Search, true},       {cmd::SaveConfig, true},  {cmd::FirmwarePrepare, true},
      {cmd::PageWrite, false},   {cmd::FactoryReset, true}, {cmd::ReadIoPort, true},
      {cmd::WriteIoPort, true},  {cmd::Ping, true},         {cmd::SetMac, true},
      {cmd::EepromRead, true},   {cmd::EepromWrite, true},  {cmd::EnterFirmware, false},
  };
  for (const auto& c : cases) {
    timeouts.clear();
    start(c.code);
    engine.timer2().start();
    clock.advance(1000);
    EXPECT_EQ(transport.is_open(), !c.closes) << int(c.code);
    EXPECT_EQ(engine.pending_op(), c.closes ? 0 : c.code) << int(c.code);
    EXPECT_EQ(timeouts, (std::vector<int>{c.code}));
    EXPECT_FALSE(engine.timer2().running());
  }
  EXPECT_EQ(expiry_refreshes, static_cast<int>(cases.size()));
}

// send_request changes both the pending code and the owning operation. The SaveConfig reply
// therefore matches nothing and only the Ping reply reaches other.
TEST_F(EngineFixture, a_new_request_replaces_the_pending_one_and_its_owner) {
  RecordingOperation other;
  std::vector<int> other_replies, other_timeouts;
  other.replies = &other_replies;
  other.timeouts = &other_timeouts;
  start(cmd::SaveConfig);
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  other.code = cmd::Ping;
  engine.send_request(other, cmd::Ping, buffer, seal_datagram(buffer, build_header(buffer, 4, cmd::Ping)));
  receive(cmd::SaveConfig, kSelected);
  EXPECT_TRUE(replies.empty()) << "the replaced request's reply falls through";
  receive(cmd::Ping, kSelected);
  EXPECT_EQ(other_replies, (std::vector<int>{cmd::Ping}));
  EXPECT_EQ(engine.current_operation(), &other);
}

// The answer comes from the registered operations and not from the one holding the pending code.
// It turns true as soon as transfer reports a running transfer.
TEST_F(EngineFixture, transfer_running_is_asked_of_the_registered_operations) {
  struct Transfer final : Operation {
    bool running = false;
    StepOutcome on_reply(const Datagram&) override { return StepOutcome::Done; }
    bool transfer_running() const override { return running; }
  } transfer;
  engine.register_operation(op);
  engine.register_operation(transfer);
  EXPECT_FALSE(engine.transfer_running());
  transfer.running = true;
  start(cmd::Ping);  // another operation owns the pending code meanwhile
  EXPECT_TRUE(engine.transfer_running());
}

// Expiry leaves EnterFirmware pending, so a reply after the timeout is still handed to the step.
TEST_F(EngineFixture, code_15_stays_pending_after_expiry_and_a_late_reply_is_still_taken) {
  start(cmd::EnterFirmware);
  clock.advance(1000);
  EXPECT_EQ(engine.pending_op(), cmd::EnterFirmware);
  receive(cmd::EnterFirmware, kSelected);
  EXPECT_EQ(replies, (std::vector<int>{cmd::EnterFirmware}));
}

// Ten million ms pass without a timeout, and timer1 stays running.
TEST_F(EngineFixture, format_request_never_times_out) {
  start(cmd::FormatEeprom);
  clock.advance(10'000'000);
  EXPECT_TRUE(timeouts.empty());
  EXPECT_TRUE(engine.timer1().running());
}

// The open fails, and the transport's text reaches the socket_error hook verbatim.
TEST_F(EngineFixture, socket_that_cannot_be_opened_reports_the_platform_text) {
  std::string reported;
  hooks.socket_error = [&](const std::string& t) { reported = t; };
  engine.set_hooks(hooks);
  transport.fail_open_with = "The address is already in use";
  EXPECT_FALSE(engine.open_socket({true, {}}));
  EXPECT_EQ(reported, "The address is already in use");
}

// The hook receives the direction, a capacity of 1024 and the datagram length. The first start
// runs with tracing off and leaves no entry. TX 6 is the bare request; RX 2 is the two junk bytes,
// traced although they fail every frame check.
TEST_F(EngineFixture, trace_sees_every_datagram_before_any_check_while_switched_on) {
  std::vector<std::string> traced;
  hooks.trace = [&](const char* dir, const std::uint8_t*, int capacity, int length) {
    traced.push_back(std::string(dir) + " " + std::to_string(capacity) + " " + std::to_string(length));
  };
  engine.set_hooks(hooks);
  start(cmd::SaveConfig);  // trace off: nothing
  engine.set_tracing(true);
  start(cmd::SaveConfig);
  transport.deliver({'X', 'Y'});
  EXPECT_EQ(traced, (std::vector<std::string>{"TX 1024 6", "RX 1024 2"}));
}

}  // namespace
}  // namespace tvk
