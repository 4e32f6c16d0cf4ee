/*
 * Tests FaultInjector, whose pass() takes one datagram and returns what comes out of it: nothing
 * when it is dropped or held back, or one or more Deliveries, each with its bytes and an extra
 * delay. Faults are drawn from FaultRates with a seeded generator, so the same seed repeats a run.
 * drop_next, duplicate_next, corrupt_next, delay_next, reorder_next, wrong_page_next and late_next
 * force a fault onto the next datagrams. A held datagram comes out after the next pass or through
 * release_held, and counts() tallies each kind. parse_fault_rates turns key=value text into
 * FaultRates or an error message.
 */
#include "sim/fault_injector.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "tests/sim/service_requests.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

// The payload is length minus 12 bytes, so length must be at least 12. n goes little-endian into
// the first two payload bytes so that each datagram in a run differs; for example, n = 258 gives
// payload bytes 2 and 1.
Bytes numbered_datagram(int n, std::size_t length = 36) {
  Bytes payload(length - 12, 0);
  if (payload.size() > 0) payload[0] = static_cast<std::uint8_t>(n & 0xFF);
  if (payload.size() > 1) payload[1] = static_cast<std::uint8_t>(n >> 8);
  return test::make_datagram(4, 1, test::mac_ending(1), payload);
}

// Everything that came out of the injector for a run of datagrams.
std::vector<std::vector<Delivery>> run(FaultInjector& injector, int count) {
  std::vector<std::vector<Delivery>> out;
  // Datagram n is passed n-th, so a result's index in out is its datagram's number.
  for (int n = 0; n < count; ++n) out.push_back(injector.pass(numbered_datagram(n)));
  return out;
}

// The comparison follows order and covers both bytes and extra delays, so a reordering or a
// changed delay counts as a difference.
bool same(const std::vector<std::vector<Delivery>>& a,
          const std::vector<std::vector<Delivery>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].bytes != b[i][j].bytes || a[i][j].extra_delay_ms != b[i][j].extra_delay_ms)
        return false;
  }
  return true;
}

// Positional fields in the order drop, duplicate, delay, delay_ms, reorder, corrupt, as the parser
// test's full case shows. Every fault is at 0.2, with a 30 ms delay.
const FaultRates kEverything{0.2, 0.2, 0.2, 30, 0.2, 0.2};

TEST(FaultInjector, same_seed_gives_the_same_faults) {
  FaultInjector first(42, kEverything);
  FaultInjector second(42, kEverything);
  FaultInjector other(43, kEverything);
  const auto a = run(first, 300);
  EXPECT_TRUE(same(a, run(second, 300)));
  // A different seed has to change at least one of the 300 results.
  EXPECT_FALSE(same(a, run(other, 300)));
}

TEST(FaultInjector, without_rates_every_datagram_passes_unchanged) {
  // With no rates given there are no faults: each datagram comes out once, byte for byte, with no
  // extra delay.
  FaultInjector injector(7);
  for (int n = 0; n < 100; ++n) {
    const auto out = injector.pass(numbered_datagram(n));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, numbered_datagram(n));
    EXPECT_EQ(out[0].extra_delay_ms, 0u);
  }
}

// Each fault at probability 1, and what it does to two datagrams in a row.
TEST(FaultInjector, each_fault_kind_has_its_effect) {
  const Bytes first = numbered_datagram(1);
  const Bytes second = numbered_datagram(2);
  struct Case {
    const char* label;
    FaultRates rates;
    std::function<void(const std::vector<Delivery>&, const std::vector<Delivery>&)> check;
  };
  // Each check gets the results of two passes. Duplicate, delay and corrupt look only at the
  // first; drop and reorder need both.
  const std::vector<Case> cases{
      {"drop",
       {.drop = 1.0},
       [](auto& a, auto& b) {
         EXPECT_TRUE(a.empty());
         EXPECT_TRUE(b.empty());
       }},
      {"duplicate",
       {.duplicate = 1.0},
       [&](auto& a, auto&) {
         ASSERT_EQ(a.size(), 2u);
         EXPECT_EQ(a[0].bytes, first);
         EXPECT_EQ(a[1].bytes, first);
       }},
      {"delay",
       {.delay = 1.0, .delay_ms = 77},
       [&](auto& a, auto&) {
         ASSERT_EQ(a.size(), 1u);
         EXPECT_EQ(a[0].bytes, first);
         EXPECT_EQ(a[0].extra_delay_ms, 77u);
       }},
      {"reorder",
       {.reorder = 1.0},
       [&](auto& a, auto& b) {
         // Reorder holds the first datagram back, so the first pass yields nothing. The second
         // pass yields the second datagram, followed by the held one.
         EXPECT_TRUE(a.empty());
         ASSERT_EQ(b.size(), 2u);
         EXPECT_EQ(b[0].bytes, second);
         EXPECT_EQ(b[1].bytes, first);
       }},
      {"corrupt",
       {.corrupt = 1.0},
       [&](auto& a, auto&) {
         ASSERT_EQ(a.size(), 1u);
         // A corrupted datagram has to differ from the original and fail its checksum.
         EXPECT_NE(a[0].bytes, first);
         EXPECT_FALSE(test::checksum_ok(a[0].bytes));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FaultInjector injector(5, c.rates);
    const auto a = injector.pass(first);
    const auto b = injector.pass(second);
    c.check(a, b);
  }
}

// The tool must see a checksum error, not a frame it drops silently: the
// flipped bit never lands in magic, version or command.
TEST(FaultInjector, corruption_always_breaks_only_the_checksum) {
  // Twenty seeds times six sizes, from a bare 6-byte search request, through a datagram with an
  // empty payload at 12, up to 523 bytes.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    FaultInjector injector(seed, {.corrupt = 1.0});
    for (std::size_t length : {6u, 12u, 13u, 30u, 36u, 523u}) {
      const Bytes original = length == 6 ? test::search_request(4) : numbered_datagram(1, length);
      const auto out = injector.pass(original);
      ASSERT_EQ(out.size(), 1u);
      const Bytes& bytes = out[0].bytes;
      int differing_bits = 0;
      // XOR of each byte pair followed by popcount counts the flipped bits; exactly one is allowed
      // in the whole datagram.
      for (std::size_t i = 0; i < bytes.size(); ++i)
        differing_bits += std::popcount(static_cast<unsigned>(bytes[i] ^ original[i]));
      EXPECT_EQ(differing_bits, 1) << "seed " << seed << " length " << length;
      // The first five bytes, which hold magic, version and command, stay intact.
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 5, original.begin()));
      const test::Received received(bytes);
      EXPECT_EQ(check_received_frame(received.buffer.data(), received.length),
                FrameCheck::ChecksumError);
    }
  }
}

TEST(FaultInjector, rates_are_roughly_kept) {
  FaultInjector injector(11, {.drop = 0.25, .duplicate = 0.1, .corrupt = 0.05});
  constexpr int kCount = 4000;
  run(injector, kCount);
  const FaultCounts& c = injector.counts();
  // passed counts every datagram handed in, dropped or not.
  EXPECT_EQ(c.passed, kCount);
  // Expected 1000 drops out of 4000, within 120.
  EXPECT_NEAR(c.dropped, kCount * 0.25, kCount * 0.03);
  // Duplicates and corruption are drawn for datagrams that were not dropped.
  EXPECT_NEAR(c.duplicated, kCount * 0.75 * 0.1, kCount * 0.02);
  // Expected 4000 × 0.75 × 0.05 = 150 corrupted, within 60. Likewise 300 duplicated, within 80.
  EXPECT_NEAR(c.corrupted, kCount * 0.75 * 0.05, kCount * 0.015);
}

TEST(FaultInjector, forced_faults_hit_exactly_the_next_datagrams) {
  FaultInjector injector(3);
  // drop_next(2) covers exactly two datagrams, and the third one passes.
  injector.drop_next(2);
  EXPECT_TRUE(injector.pass(numbered_datagram(1)).empty());
  EXPECT_TRUE(injector.pass(numbered_datagram(2)).empty());
  EXPECT_EQ(injector.pass(numbered_datagram(3)).size(), 1u);

  // Without an argument only one datagram is forced, as the following pass shows.
  injector.duplicate_next();
  EXPECT_EQ(injector.pass(numbered_datagram(4)).size(), 2u);
  EXPECT_EQ(injector.pass(numbered_datagram(5)).size(), 1u);

  injector.corrupt_next();
  EXPECT_FALSE(test::checksum_ok(injector.pass(numbered_datagram(6)).at(0).bytes));
  EXPECT_TRUE(test::checksum_ok(injector.pass(numbered_datagram(7)).at(0).bytes));

  injector.delay_next(250);
  EXPECT_EQ(injector.pass(numbered_datagram(8)).at(0).extra_delay_ms, 250u);
  EXPECT_EQ(injector.pass(numbered_datagram(9)).at(0).extra_delay_ms, 0u);

  injector.reorder_next();
  EXPECT_TRUE(injector.pass(numbered_datagram(10)).empty());
  // The held datagram is given up once; a second call finds nothing.
  const auto held = injector.release_held();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->bytes, numbered_datagram(10));
  EXPECT_FALSE(injector.release_held().has_value());
}

TEST(FaultInjector, a_held_datagram_follows_the_next_even_when_that_one_is_dropped) {
  FaultInjector injector(3);
  injector.reorder_next();
  EXPECT_TRUE(injector.pass(numbered_datagram(1)).empty());
  // The datagram after the held one is dropped, yet the held one still comes out on that pass.
  injector.drop_next();
  const auto out = injector.pass(numbered_datagram(2));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, numbered_datagram(1));
}

// Builds a real acknowledgement from a SimDevice of the given protocol version. short_ack selects
// the form without a page number, which the wrong-page fault has to leave alone.
Bytes page_ack(std::uint8_t version, std::uint16_t page, bool short_ack = false) {
  DeviceProfile p;
  p.protocol_version = version;
  SimDevice device(p);
  device.switches().short_page_ack = short_ack;
  return device.page_ack(page, 0);
}

// The tool must read another page number from a frame it accepts.
TEST(FaultInjector, a_wrong_page_number_is_a_good_frame_naming_the_next_page) {
  const struct {
    std::uint8_t version;
    std::uint16_t page;
  } cases[] = {{2, 0x00FF}, {3, 0x0102}, {4, 0x00FF}, {4, 0x0102}};
  for (const auto& c : cases) {
    SCOPED_TRACE("v" + std::to_string(c.version) + " page " + std::to_string(c.page));
    FaultInjector injector(1);
    injector.wrong_page_next();
    const auto out = injector.pass(page_ack(c.version, c.page));
    ASSERT_EQ(out.size(), 1u);
    // The page number is rewritten and the checksum made to match, so the tool accepts the frame
    // and reads the next page.
    EXPECT_TRUE(test::checksum_ok(out[0].bytes));
    const test::PageAck ack = test::read_page_ack(out[0].bytes);
    EXPECT_EQ(ack.page, c.page + 1);
    EXPECT_EQ(ack.status, 0);
    EXPECT_EQ(injector.counts().wrong_pages, 1);
  }
}

// Only an acknowledgement that carries a page number is changed; the fault
// waits for one.
TEST(FaultInjector, a_wrong_page_number_waits_for_a_numbered_acknowledgement) {
  FaultInjector injector(1);
  injector.wrong_page_next();
  // A plain datagram, a short acknowledgement and a page request naming page 7 all pass untouched,
  // and the fault stays pending.
  const Bytes others[] = {
      numbered_datagram(1), page_ack(4, 7, true),
      test::page_request(4, test::mac_ending(1), test::kLargePageFamily, 7, Bytes(512, 0))};
  for (const Bytes& other : others) EXPECT_EQ(injector.pass(other).at(0).bytes, other);
  // The first numbered acknowledgement takes the fault, so 7 becomes 8; the next one, 9, is left
  // as it is.
  EXPECT_EQ(test::read_page_ack(injector.pass(page_ack(2, 7)).at(0).bytes).page, 8);
  EXPECT_EQ(test::read_page_ack(injector.pass(page_ack(2, 9)).at(0).bytes).page, 9);
}

TEST(FaultInjector, wrong_page_numbers_by_rate_hit_acknowledgements_only) {
  // At rate 1.0 every numbered acknowledgement is rewritten, here 4 to 5, while other datagrams
  // pass unchanged.
  FaultInjector injector(2, {.wrong_page = 1.0});
  EXPECT_EQ(test::read_page_ack(injector.pass(page_ack(3, 4)).at(0).bytes).page, 5);
  EXPECT_EQ(injector.pass(numbered_datagram(1)).at(0).bytes, numbered_datagram(1));
  EXPECT_EQ(injector.counts().wrong_pages, 1);
}

// "Answer late by N ms": the next replies to one command; the others pass
// on time.
TEST(FaultInjector, late_answers_hit_only_their_command) {
  FaultInjector injector(1);
  // Only the next two replies to PageWrite get the 2500 ms; a reply to another command in between
  // does not use up the count.
  injector.late_next(cmd::PageWrite, 2500, 2);
  EXPECT_EQ(injector.pass(numbered_datagram(1)).at(0).extra_delay_ms, 0u);  // a search reply
  EXPECT_EQ(injector.pass(page_ack(4, 0)).at(0).extra_delay_ms, 2500u);
  EXPECT_EQ(injector.pass(page_ack(4, 1)).at(0).extra_delay_ms, 2500u);
  EXPECT_EQ(injector.pass(page_ack(4, 2)).at(0).extra_delay_ms, 0u);
  EXPECT_EQ(injector.counts().late, 2);

  // A late answer and a forced delay on the same datagram add up: 100 + 40 = 140.
  injector.late_next(cmd::PageWrite, 100);
  injector.delay_next(40);
  EXPECT_EQ(injector.pass(page_ack(4, 3)).at(0).extra_delay_ms, 140u) << "the two add up";
}

// "3% up to 1.5 s late": a random extra time per delayed datagram, drawn
// without shifting the faults the same seed gives with a fixed delay.
TEST(FaultInjector, delays_up_to_a_bound_keep_the_seeded_faults) {
  // Same seed and same rates, differing only in delay_up_to_ms. The fixed run delays by
  // kEverything's 30 ms.
  FaultRates fixed = kEverything;
  fixed.delay = 0.3;
  FaultRates up_to = fixed;
  up_to.delay_up_to_ms = 1500;
  FaultInjector with_fixed(9, fixed);
  FaultInjector with_up_to(9, up_to);
  const auto a = run(with_fixed, 400);
  const auto b = run(with_up_to, 400);
  ASSERT_EQ(a.size(), b.size());
  std::set<std::uint32_t> delays;
  // Datagram by datagram, the bytes and the choice of which ones are delayed have to match; only
  // the amount differs, up to 1500.
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size()) << "datagram " << i;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      EXPECT_EQ(a[i][j].bytes, b[i][j].bytes) << "datagram " << i;
      const bool delayed = a[i][j].extra_delay_ms > 0;
      EXPECT_EQ(b[i][j].extra_delay_ms > 0, delayed) << "datagram " << i;
      if (!delayed) continue;
      EXPECT_EQ(a[i][j].extra_delay_ms, fixed.delay_ms);
      EXPECT_LE(b[i][j].extra_delay_ms, 1500u);
      delays.insert(b[i][j].extra_delay_ms);
    }
  }
  EXPECT_EQ(with_fixed.counts().delayed, with_up_to.counts().delayed);
  ASSERT_GT(with_up_to.counts().delayed, 50);
  // More than 40 distinct values, with one below 500 and one above 1000, show that the draws
  // spread across the range.
  EXPECT_GT(delays.size(), 40u) << "spread over the range, not one value";
  EXPECT_LT(*delays.begin(), 500u);
  EXPECT_GT(*delays.rbegin(), 1000u);
}

TEST(FaultRatesText, parses_known_keys_and_refuses_the_rest) {
  struct Case {
    const char* text;
    bool ok;
    FaultRates expected;
    const char* error_part;
  };
  // Empty text is valid and leaves every rate at zero, and a trailing comma is accepted. dup and
  // duplicate name the same rate. Probabilities must lie from 0 to 1 and milliseconds go up to
  // 3600000, so 3600001 is refused for both delay_ms and delay_up_to_ms. Failing cases check only
  // that the error contains error_part.
  const Case cases[] = {
      {"", true, {}, ""},
      {"drop=0.1", true, {.drop = 0.1}, ""},
      {"drop=0.1,dup=0.05,delay=0.2,delay_ms=40,reorder=0.3,corrupt=1",
       true,
       {0.1, 0.05, 0.2, 40, 0.3, 1.0},
       ""},
      {"duplicate=0.5,", true, {.duplicate = 0.5}, ""},
      {"wrong_page=0.25", true, {.wrong_page = 0.25}, ""},
      {"delay=0.03,delay_up_to_ms=1500", true, {.delay = 0.03, .delay_up_to_ms = 1500}, ""},
      {"delay_up_to_ms=3600001", false, {}, "'delay_up_to_ms' needs a number of milliseconds"},
      {"wrong_page=2", false, {}, "probability from 0 to 1"},
      {"drop=1.5", false, {}, "probability from 0 to 1"},
      {"drop=-0.1", false, {}, "probability"},
      {"drop=abc", false, {}, "'abc'"},
      {"delay_ms=-3", false, {}, "milliseconds"},
      {"delay_ms=3600001", false, {}, "up to 3600000"},
      {"loss=0.1", false, {}, "unknown fault 'loss'"},
      {"drop", false, {}, "not key=value"},
  };
  for (const Case& c : cases) {
    // A fresh FaultRates for each case, so fields the text does not name have to stay at their
    // defaults.
    FaultRates rates;
    std::string error;
    EXPECT_EQ(parse_fault_rates(c.text, rates, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(rates.drop, c.expected.drop) << c.text;
      EXPECT_DOUBLE_EQ(rates.duplicate, c.expected.duplicate) << c.text;
      EXPECT_DOUBLE_EQ(rates.delay, c.expected.delay) << c.text;
      EXPECT_EQ(rates.delay_ms, c.expected.delay_ms) << c.text;
      EXPECT_DOUBLE_EQ(rates.reorder, c.expected.reorder) << c.text;
      EXPECT_DOUBLE_EQ(rates.corrupt, c.expected.corrupt) << c.text;
      EXPECT_DOUBLE_EQ(rates.wrong_page, c.expected.wrong_page) << c.text;
      EXPECT_EQ(rates.delay_up_to_ms, c.expected.delay_up_to_ms) << c.text;
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << ": " << error;
    }
  }
}

}  // namespace
}  // namespace tvk::sim
