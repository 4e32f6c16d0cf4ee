// Service commands through the virtual network, on the virtual clock:
// answer delays, faults in either direction, and what a device's changed
// settings do to the routing.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/virtual_network.h"
#include "tests/sim/service_requests.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

using test::kLargePageFamily;

// One datagram that came back to the tool's side, with the virtual time it arrived.
struct Arrival {
  Bytes bytes;
  std::uint64_t time_ms;
};

DeviceProfile boot_device(std::uint8_t last) {
  DeviceProfile p;
  p.protocol_version = 4;
  p.product_id = 49;
  p.bootloader_mode = true;
  p.mac = test::mac_ending(last);
  p.ip = {127, 0, 1, last};
  return p;
}

// The fixture's handler stores every reply with scheduler.now(). Time moves only through
// scheduler.advance, so the arrival times are exact.
class ServiceOnNetwork : public ::testing::Test {
 protected:
  // The seed goes to VirtualNetwork and defaults to 1.
  explicit ServiceOnNetwork(std::uint32_t seed = 1) : net(scheduler, seed) {
    net.set_receive_handler([this](const std::uint8_t* bytes, int length) {
      arrivals.push_back({Bytes(bytes, bytes + length), scheduler.now()});
    });
    // `device` points at the copy that net holds, so switches, EEPROM and flash changed through it
    // shape what net serves.
    device = &net.add_device(SimDevice(boot_device(0x31)));
    open({true, {}});
  }

  void open(const Destination& destination) {
    std::string error;
    ASSERT_TRUE(net.open(destination, error)) << error;
  }

  // Prepares a transfer of `pages` pages and clears what arrived.
  void prepare(std::uint16_t pages) {
    // 10 ms lets the prepare's answer arrive. Clearing afterwards leaves only the replies to the
    // page under test.
    net.send(test::prepare_request(4, device->mac(), kLargePageFamily, pages, 0));
    scheduler.advance(10);
    arrivals.clear();
  }
  void send_page(std::uint16_t page) {
    net.send(test::page_request(4, device->mac(), kLargePageFamily, page, image));
  }

  VirtualScheduler scheduler;
  VirtualNetwork net;
  SimDevice* device = nullptr;
  std::vector<Arrival> arrivals;
  // Four 512-byte pages of 0x5A, matching kLargePageFamily.
  Bytes image = Bytes(4 * 512, 0x5A);
};

// Reset and format take the device's time; the clock shows it.
TEST_F(ServiceOnNetwork, reset_and_format_answer_after_their_delay) {
  for (const std::uint8_t command : {cmd::FactoryReset, cmd::FormatEeprom}) {
    SCOPED_TRACE("command " + std::to_string(command));
    arrivals.clear();
    device->switches().answer_delay_ms[command] = 3000;
    const std::uint64_t start = scheduler.now();
    net.send(test::bare_request(4, command, device->mac()));
    // At 3001 ms nothing has arrived yet; one more ms gives 3002, the 3000 ms delay plus one ms of
    // latency each way. The erased EEPROM byte shows the work happened before the answer.
    scheduler.advance(3001);
    EXPECT_TRUE(arrivals.empty());
    EXPECT_EQ(device->eeprom()[0], kErasedByte) << "the work is done at once";
    scheduler.advance(1);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].time_ms - start, 3002u) << "latency, delay, latency";
    EXPECT_EQ(arrivals[0].bytes[4], command);
  }
}

TEST_F(ServiceOnNetwork, a_silent_format_never_answers_but_formats) {
  device->switches().no_answer.insert(cmd::FormatEeprom);
  // Byte 5 is set to 0x00 first, so finding it erased proves the silent format really ran.
  device->eeprom()[5] = 0x00;
  net.send(test::bare_request(4, cmd::FormatEeprom, device->mac()));
  scheduler.advance(60000);
  EXPECT_TRUE(arrivals.empty());
  EXPECT_EQ(device->eeprom()[5], kErasedByte);
}

// A device delay meets the reply faults when the reply leaves the device.
TEST_F(ServiceOnNetwork, a_late_answer_is_dropped_by_the_fault_of_its_own_moment) {
  // Reply faults are picked when the answer leaves, 500 ms after the request. So drop_next, set
  // after send, still catches this answer.
  device->switches().answer_delay_ms[cmd::FactoryReset] = 500;
  net.send(test::bare_request(4, cmd::FactoryReset, device->mac()));
  net.reply_faults().drop_next();  // set after the request, before the answer leaves
  scheduler.advance(1000);
  EXPECT_TRUE(arrivals.empty());
  EXPECT_EQ(net.reply_faults().counts().dropped, 1);
}

// Faults on the requests reach the device's flash; faults on the replies
// only what the tool hears.
TEST_F(ServiceOnNetwork, faults_on_each_direction_do_their_own_harm) {
  // writes_of_page_0 counts the device's flash writes of page 0, and acks counts the replies
  // heard. A corrupted request writes nothing and gets no answer; a duplicated reply still means
  // one write.
  struct Case {
    const char* label;
    std::function<void(VirtualNetwork&)> force;
    int writes_of_page_0;
    std::size_t acks;
  };
  const std::vector<Case> cases{
      {"request dropped", [](VirtualNetwork& n) { n.request_faults().drop_next(); }, 0, 0},
      {"request duplicated", [](VirtualNetwork& n) { n.request_faults().duplicate_next(); }, 2, 2},
      {"request corrupted", [](VirtualNetwork& n) { n.request_faults().corrupt_next(); }, 0, 0},
      {"reply dropped", [](VirtualNetwork& n) { n.reply_faults().drop_next(); }, 1, 0},
      {"reply duplicated", [](VirtualNetwork& n) { n.reply_faults().duplicate_next(); }, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with its own two-page prepare, which also clears the arrivals.
    prepare(2);
    c.force(net);
    send_page(0);
    scheduler.advance(100);
    EXPECT_EQ(device->flash().write_count(0), c.writes_of_page_0);
    EXPECT_EQ(arrivals.size(), c.acks);
  }
}

TEST_F(ServiceOnNetwork, a_late_acknowledgement_arrives_after_the_next_page_was_sent) {
  prepare(3);
  // The next PageWrite ack is held for 2500 ms. The first send is answered only after the resend
  // of page 0 (about 2 ms) and the send of page 1, so the order heard is 0, 1, 0. Page 0 is
  // written twice.
  net.reply_faults().late_next(cmd::PageWrite, 2500);
  send_page(0);
  scheduler.advance(2100);  // the tool's page timeout passes
  EXPECT_TRUE(arrivals.empty());
  send_page(0);  // resent
  scheduler.advance(2);
  send_page(1);
  scheduler.advance(1000);
  std::vector<std::uint16_t> acknowledged;
  for (const Arrival& a : arrivals) acknowledged.push_back(test::read_page_ack(a.bytes).page);
  EXPECT_EQ(acknowledged, (std::vector<std::uint16_t>{0, 1, 0}));
  EXPECT_EQ(device->flash().write_count(0), 2);
}

TEST_F(ServiceOnNetwork, a_wrong_page_number_reaches_the_tool_as_a_good_frame) {
  prepare(2);
  // The ack names page 1 for page 0 and still passes the checksum, so the fault changes the number
  // inside a valid frame.
  net.reply_faults().wrong_page_next();
  send_page(0);
  scheduler.advance(10);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_TRUE(test::checksum_ok(arrivals[0].bytes));
  EXPECT_EQ(test::read_page_ack(arrivals[0].bytes).page, 1);
  EXPECT_EQ(device->flash().write_count(0), 1) << "the device wrote the page it got";
}

TEST_F(ServiceOnNetwork, a_held_request_can_be_released) {
  prepare(2);
  // reorder_next holds the next request until release_held_request; nothing is written before the
  // release.
  net.request_faults().reorder_next();
  send_page(0);
  scheduler.advance(10);
  EXPECT_EQ(device->flash().page_writes, 0);
  net.release_held_request();
  scheduler.advance(10);
  EXPECT_EQ(device->flash().page_writes, 1);
  EXPECT_EQ(arrivals.size(), 1u);
}

// A saved configuration moves the device: unicast finds it at its new
// address only.
TEST_F(ServiceOnNetwork, a_new_address_takes_effect_for_unicast) {
  const test::NetConfig moved{{127, 0, 9, 9}, {255, 0, 0, 0}, {127, 0, 0, 1}, 255, 0, 80};
  net.send(test::save_config_request(4, device->mac(), moved));
  scheduler.advance(10);
  arrivals.clear();
  for (const char* address : {"127.0.1.49", "127.0.9.9"}) {
    open({false, address});
    net.send(test::read_io_request(4, device->mac(), 0));
    scheduler.advance(10);
  }
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].bytes[4], cmd::ReadIoPort);
}

TEST_F(ServiceOnNetwork, a_branded_device_is_found_by_its_new_mac) {
  const Mac new_mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  net.send(test::set_mac_request(4, device->mac(), new_mac, 5, 3, 7));
  scheduler.advance(10);
  ASSERT_EQ(arrivals.size(), 1u);
  // The reply's MAC at offset 5 is still the old one; only later lookups use the new MAC.
  EXPECT_EQ(format_mac(arrivals[0].bytes.data() + 5), "02:00:00:00:00:31");
  EXPECT_EQ(net.find_device(new_mac), device);
  EXPECT_EQ(net.find_device(test::mac_ending(0x31)), nullptr);
}

// A whole transfer with random faults in both directions: the same seed
// gives the same flash history, another seed another.
struct TransferOutcome {
  std::map<std::uint16_t, int> write_counts;
  std::vector<Bytes> arrivals;
  // The defaulted == compares both the flash history and every reply byte for byte.
  bool operator==(const TransferOutcome&) const = default;
};

// A fresh scheduler and network per call, so the outcome depends only on the seed and the rates.
// There are 40 pages of 0x11, and each page gets 50 ms.
TransferOutcome faulty_transfer(std::uint32_t seed, const FaultRates& requests,
                                const FaultRates& replies) {
  VirtualScheduler scheduler;
  VirtualNetwork net(scheduler, seed);
  TransferOutcome outcome;
  net.set_receive_handler([&](const std::uint8_t* bytes, int length) {
    outcome.arrivals.emplace_back(bytes, bytes + length);
  });
  SimDevice& device = net.add_device(SimDevice(boot_device(0x31)));
  net.request_faults().set_rates(requests);
  net.reply_faults().set_rates(replies);
  std::string error;
  net.open({true, {}}, error);
  constexpr std::uint16_t kPages = 40;
  const Bytes image(kPages * 512, 0x11);
  net.send(test::prepare_request(4, device.mac(), kLargePageFamily, kPages, 0));
  scheduler.advance(10);
  for (std::uint16_t page = 0; page < kPages; ++page) {
    net.send(test::page_request(4, device.mac(), kLargePageFamily, page, image));
    scheduler.advance(50);
  }
  outcome.write_counts = device.flash().write_counts;
  return outcome;
}

TEST(ServiceFaults, are_deterministic_per_seed_in_both_directions) {
  // Rates that are not named stay zero.
  const FaultRates requests{.drop = 0.2, .duplicate = 0.2, .reorder = 0.1};
  const FaultRates replies{.drop = 0.2, .duplicate = 0.1, .corrupt = 0.1, .wrong_page = 0.2};
  const TransferOutcome a = faulty_transfer(5, requests, replies);
  EXPECT_EQ(a, faulty_transfer(5, requests, replies));
  EXPECT_NE(a, faulty_transfer(6, requests, replies));
  int rewritten = 0;
  // Counts the pages written more than once.
  for (const auto& [page, count] : a.write_counts) rewritten += count > 1;
  EXPECT_GT(rewritten, 0) << "duplicated requests write pages twice";
  EXPECT_LT(a.write_counts.size(), 40u) << "dropped requests leave pages unwritten";
}

// Rates of one direction leave the other alone.
TEST(ServiceFaults, each_direction_has_its_own_rates) {
  // Dropping every reply still writes all 40 pages but nothing is heard. Dropping every request
  // writes nothing. A clean run hears 41 replies: the prepare's plus 40 page acks.
  const TransferOutcome replies_lost = faulty_transfer(5, {}, {.drop = 1.0});
  EXPECT_EQ(replies_lost.write_counts.size(), 40u);
  EXPECT_TRUE(replies_lost.arrivals.empty());

  const TransferOutcome requests_lost = faulty_transfer(5, {.drop = 1.0}, {});
  EXPECT_TRUE(requests_lost.write_counts.empty());
  EXPECT_TRUE(requests_lost.arrivals.empty());

  const TransferOutcome clean = faulty_transfer(5, {}, {});
  EXPECT_EQ(clean.arrivals.size(), 41u);  // the prepare and every page
}

}  // namespace
}  // namespace tvk::sim
