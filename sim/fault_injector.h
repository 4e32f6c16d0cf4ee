#pragma once
// Seeded fault injection for datagrams on their way through a simulated
// network, one injector per direction: drop, duplicate, delay, reorder,
// corrupt and a wrong page number in a page acknowledgement, each with its
// own probability, plus switches that force a fault on the next datagrams
// (or the next ones with a given command: an answer late by N ms).
// The same seed and the same stream of datagrams give the same faults.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::sim {

struct FaultRates {
  double drop = 0.0;
  double duplicate = 0.0;
  double delay = 0.0;
  std::uint32_t delay_ms = 50;  // extra time a delayed datagram takes
  double reorder = 0.0;         // held back until the next datagram has passed
  double corrupt = 0.0;         // one bit flipped behind the header: checksum error
  double wrong_page = 0.0;      // a page acknowledgement names the page after its own
  // When not 0: a delayed datagram takes a random extra time from 1 to
  // delay_up_to_ms instead of delay_ms ("3% up to 1.5 s late":
  // delay=0.03,delay_up_to_ms=1500). It draws no random number of its own,
  // so the other faults of a seed stay where they were.
  std::uint32_t delay_up_to_ms = 0;
};

// "drop=0.1,dup=0.05,delay=0.2,delay_ms=40,reorder=0.1,corrupt=0.01,
// wrong_page=0.1" (and delay_up_to_ms=MS); every key is optional,
// probabilities are 0..1.
bool parse_fault_rates(std::string_view text, FaultRates& rates, std::string& error);

// One datagram to deliver, after extra_delay_ms on top of the normal latency.
struct Delivery {
  std::vector<std::uint8_t> bytes;
  std::uint32_t extra_delay_ms = 0;
};

struct FaultCounts {
  int passed = 0;  // datagrams given to pass()
  int dropped = 0;
  int duplicated = 0;
  int delayed = 0;
  int reordered = 0;
  int corrupted = 0;
  int wrong_pages = 0;
  int late = 0;
};

// A page acknowledgement that carries a page number: command 4, 15 bytes
// (page requests are far longer, short acknowledgements carry none).
bool is_numbered_page_ack(const std::vector<std::uint8_t>& datagram);

class FaultInjector {
 public:
  explicit FaultInjector(std::uint32_t seed = 1, FaultRates rates = {});

  void set_rates(const FaultRates& rates) { rates_ = rates; }
  const FaultRates& rates() const { return rates_; }

  // Forced faults for the next datagrams, whatever the probabilities say.
  void drop_next(int count = 1) { forced_.drop += count; }
  void duplicate_next(int count = 1) { forced_.duplicate += count; }
  void corrupt_next(int count = 1) { forced_.corrupt += count; }
  void reorder_next(int count = 1) { forced_.reorder += count; }
  void delay_next(std::uint32_t extra_ms, int count = 1);
  // The next page acknowledgements that carry a page number name the page
  // after the one written (checksum sealed again, so the frame is good).
  void wrong_page_next(int count = 1) { forced_.wrong_page += count; }
  // The next datagrams with this command arrive extra_ms late; other
  // datagrams pass them by.
  void late_next(std::uint8_t command, std::uint32_t extra_ms, int count = 1);

  // What becomes of one datagram: nothing (dropped or held back), one
  // delivery, or several (duplicates, a held-back datagram released behind
  // this one).
  std::vector<Delivery> pass(std::vector<std::uint8_t> datagram);

  // The datagram held back for reordering, if nothing followed it.
  std::optional<Delivery> release_held();

  const FaultCounts& counts() const { return counts_; }

 private:
  struct LateCommand {
    std::uint8_t command;
    std::uint32_t extra_ms;
    int count;
  };
  struct ForcedFaults {
    int drop = 0;
    int duplicate = 0;
    int corrupt = 0;
    int reorder = 0;
    int delay = 0;
    std::uint32_t delay_ms = 0;
    int wrong_page = 0;
    std::vector<LateCommand> late;
  };
  struct Draws {
    double drop, corrupt, delay, duplicate, reorder;
    std::uint32_t bit;
    double wrong_page;
  };

  Draws draw();
  static bool take(int& forced_count);
  // The extra time of a datagram the delay draw made late.
  std::uint32_t random_delay_ms(double delay_draw) const;
  void flip_one_bit(std::vector<std::uint8_t>& bytes, std::uint32_t random_bit);
  static void shift_page_number(std::vector<std::uint8_t>& ack);
  std::uint32_t take_late(const std::vector<std::uint8_t>& datagram);

  std::mt19937 random_;
  FaultRates rates_;
  ForcedFaults forced_;
  FaultCounts counts_;
  std::optional<Delivery> held_;
};

}  // namespace tvk::sim
