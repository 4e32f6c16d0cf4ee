// The firmware update over a bad network: many seeded 512-page updates of
// the largest image through the whole tool and the simulated device on the
// virtual clock, with datagrams lost, repeated, delayed and reordered in
// both directions. What must always hold:
//  - no update reports success unless the device's flash equals the image;
//  - a page is taken as written only when the device holds it;
//  - no page request goes out twice in a row without a page timeout between;
//  - every update ends, with success or one of its messages, within the
//    bound its resume rules allow.
// At 1% loss each way every update completes. The other success rates are
// printed; they are figures, not requirements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 262143;  // the largest file: 512 pages of 512 bytes
constexpr int kPages = 512;
constexpr std::uint32_t kPrepareTimeout = 3000;
constexpr std::uint32_t kPageTimeout = 2000;
// The longest an update can take: the prepare timeout, then per page at most
// six page timeouts without getting further, each after at most four pages
// resent (a few milliseconds each on the simulated wire).
// Runs per level: enough to see the rates, few enough for seconds under the
// sanitizers (a 512-page run costs about 60 ms there). TVK_FIRMWARE_RUNS=N
// multiplies them for a closer look.
int runs(int base) {
  const char* factor = std::getenv("TVK_FIRMWARE_RUNS");
  const int n = factor ? std::atoi(factor) : 1;
  return base * (n > 0 ? n : 1);
}
const int kLossRuns = runs(8);
const int kMixedRuns = runs(6);
const int kShortRuns = runs(4);
constexpr std::uint64_t kBoundMs = kPrepareTimeout + std::uint64_t{kPages} * 6 * (kPageTimeout + 400);

Bytes firmware_image() {
  Bytes b(kImageSize);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& byte : b) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 1, 0};
  std::copy(std::begin(block), std::end(block), b.begin() + 1000);
  return b;
}

struct Outcome {
  bool success = false;    // the completion line
  bool flash_equal = false;
  bool ended = false;      // within the bound
  std::uint64_t duration_ms = 0;
  int unwritten_taken = 0;  // pages taken as written that the device did not hold
  int doubled = 0;          // the same page twice in a row without a timeout between
  int page_requests = 0;
  int discarded = 0;
  bool verified = false;  // "Verify after Firmware Update" said the device runs the image
};

// One tool, one device, one update.
class OneUpdate {
 public:
  OneUpdate(std::uint32_t seed, bool short_acks, bool verify = false) : network_(clock_, seed), verify_(verify) {
    sim::DeviceProfile p;
    p.protocol_version = 4;
    p.product_id = 49;
    p.bootloader_mode = true;
    device_ = &network_.add_device(sim::SimDevice(p));
    device_->switches().short_page_ack = short_acks;
    dialogs_.every_choice = UserDialogs::Choice::No;  // no EEPROM backup first
    tool_ = std::make_unique<ConfTool>(network_, clock_, dialogs_, ConfToolOptions{});
    tool_->form_create();
    tool_->form_show();
    clock_.advance(1300);  // the search and its name query
    if (verify_) tool_->command(&ControlBoard::VerifyAfterUpdate1);
  }

  Outcome run(const std::string& path, const Bytes& image, const sim::FaultRates& rates) {
    network_.request_faults().set_rates(rates);
    network_.reply_faults().set_rates(rates);
    const FirmwareUpdate& fw = tool_->session().firmware();
    Outcome out;
    // Each page taken as written must be in the device's flash as it is in the image.
    int position = 0;
    tool_->board().on_change = [&] {
      const int now = tool_->board().ProgressBar1.position;
      if (now == position) return;
      position = now;
      if (now <= 0) return;
      const auto page = static_cast<std::uint16_t>(now - 1);
      const auto& pages = device_->flash().pages;
      const auto it = pages.find(page);
      const auto first = image.begin() + static_cast<std::ptrdiff_t>(page) * 512;
      Bytes expected(first, first + std::min<std::ptrdiff_t>(512, image.end() - first));
      expected.resize(512, 0);
      if (it == pages.end() || it->second != expected) ++out.unwritten_taken;
    };
    dialogs_.open_paths.push_back(path);
    network_.clear_sent();
    const std::uint64_t start = clock_.now();
    tool_->command(&ControlBoard::FirmwareUpdate1);
    clock_.run_due();  // the backup offer and the file dialog answer
    while (fw.transfer_running() && clock_.now() - start <= kBoundMs) clock_.advance(50);
    out.ended = !fw.transfer_running();
    out.duration_ms = clock_.now() - start;
    tool_->board().on_change = nullptr;
    out.success = std::any_of(tool_->log().lines().begin(), tool_->log().lines().end(), [](const std::string& l) {
      return l.rfind("Firmware Update completed successfully", 0) == 0;
    });
    if (verify_ && out.success) {
      std::optional<tvk::Outcome> verification;
      tool_->on_outcome = [&](OperationKind kind, const tvk::Outcome& o) {
        if (kind == OperationKind::VerifyFirmware) verification = o;
      };
      for (int t = 0; t < 60000 && !verification; t += 50) clock_.advance(50);
      tool_->on_outcome = nullptr;
      out.verified = verification && verification->ok();
    }
    out.flash_equal = device_->flash().image() == padded(image);
    out.page_requests = fw.counts().page_requests;
    out.discarded = fw.counts().acks_discarded;
    // Page requests in the order they went out: the same page twice in a
    // row must have a page timeout between.
    int last_page = -1;
    std::uint64_t last_time = 0;
    for (const auto& s : network_.sent()) {
      if (s.bytes.size() != 526 || s.bytes[4] != cmd::PageWrite) continue;
      const int page = s.bytes[11] << 8 | s.bytes[12];
      if (page == last_page && s.time_ms - last_time < kPageTimeout) ++out.doubled;
      last_page = page;
      last_time = s.time_ms;
    }
    return out;
  }

 private:
  static Bytes padded(Bytes b) {
    b.resize(static_cast<std::size_t>(kPages) * 512, 0);
    return b;
  }

  VirtualScheduler clock_{1000};
  sim::VirtualNetwork network_;
  ScriptedDialogs dialogs_{clock_};
  bool verify_ = false;
  std::unique_ptr<ConfTool> tool_;
  sim::SimDevice* device_ = nullptr;
};

struct Level {
  const char* name;
  sim::FaultRates rates;
};

struct Tally {
  int runs = 0, successes = 0, wrong_successes = 0, unwritten_taken = 0, doubled = 0, unended = 0;
  std::uint64_t longest_ms = 0;
  long page_requests = 0, discarded = 0;
};

class FirmwareReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    image = firmware_image();
    path = folder.file("largest.bin");
    write_file(path, std::string(image.begin(), image.end()));
  }

  Tally measure(const Level& level, bool short_acks, int runs) {
    Tally t;
    for (int seed = 1; seed <= runs; ++seed) {
      OneUpdate update(static_cast<std::uint32_t>(seed * 7919), short_acks);
      const Outcome o = update.run(path, image, level.rates);
      ++t.runs;
      t.successes += o.success;
      t.wrong_successes += o.success && !o.flash_equal;
      t.unwritten_taken += o.unwritten_taken;
      t.doubled += o.doubled;
      t.unended += !o.ended;
      t.longest_ms = std::max(t.longest_ms, o.duration_ms);
      t.page_requests += o.page_requests;
      t.discarded += o.discarded;
    }
    std::printf("%-44s %-9s %3d/%-3d completed  wrong %d  unwritten taken %d  doubled %d  "
                "longest %6.1f s  requests/run %6.1f  discarded/run %5.1f\n",
                level.name, short_acks ? "13-byte" : "numbered", t.successes, t.runs,
                t.wrong_successes, t.unwritten_taken, t.doubled,
                static_cast<double>(t.longest_ms) / 1000.0,
                static_cast<double>(t.page_requests) / t.runs, static_cast<double>(t.discarded) / t.runs);
    return t;
  }

  // What holds whatever the network does.
  static void expect_sound(const Tally& t) {
    EXPECT_EQ(t.wrong_successes, 0) << "success reported with a flash that differs from the image";
    EXPECT_EQ(t.unwritten_taken, 0) << "a page taken as written that the device did not hold";
    EXPECT_EQ(t.doubled, 0) << "a page sent twice in a row without a timeout between";
    EXPECT_EQ(t.unended, 0) << "an update still running after " << kBoundMs << " ms";
  }

  TempDir folder;
  Bytes image;
  std::string path;
};

sim::FaultRates loss(double rate) {
  sim::FaultRates r;
  r.drop = rate;
  return r;
}

sim::FaultRates mixed(double drop, double dup, double delay, std::uint32_t delay_ms, double reorder) {
  sim::FaultRates r;
  r.drop = drop;
  r.duplicate = dup;
  r.delay = delay;
  r.delay_ms = delay_ms;
  r.reorder = reorder;
  return r;
}

TEST_F(FirmwareReliability, loss_in_both_directions) {
  const std::vector<Level> levels = {{"loss 1% each way", loss(0.01)},  {"loss 2% each way", loss(0.02)},
                                     {"loss 5% each way", loss(0.05)},  {"loss 10% each way", loss(0.10)},
                                     {"loss 20% each way", loss(0.20)}, {"loss 30% each way", loss(0.30)}};
  for (const bool short_acks : {false, true}) {
    for (const Level& level : levels) {
      // Under loss alone both kinds of acknowledgement behave alike; three
      // levels show it for the 13-byte ones.
      if (short_acks && level.rates.drop != 0.01 && level.rates.drop != 0.05 && level.rates.drop != 0.20) continue;
      SCOPED_TRACE(std::string(level.name) + (short_acks ? ", 13-byte acknowledgements" : ""));
      const Tally t = measure(level, short_acks, short_acks ? kShortRuns : kLossRuns);
      expect_sound(t);
      if (level.rates.drop <= 0.01) {
        EXPECT_EQ(t.successes, t.runs) << "every update completes at 1% loss";
      }
    }
  }
}

TEST_F(FirmwareReliability, repeated_delayed_and_reordered_datagrams) {
  const std::vector<Level> levels = {
      {"dup 5% delay 5% (50 ms) reorder 5%", mixed(0, 0.05, 0.05, 50, 0.05)},
      {"loss 2% dup 5% delay 5% (50 ms) reorder 5%", mixed(0.02, 0.05, 0.05, 50, 0.05)},
      {"loss 5% dup 20% delay 20% (300 ms) reorder 20%", mixed(0.05, 0.20, 0.20, 300, 0.20)},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    expect_sound(measure(level, false, kMixedRuns));
  }
}

// Without page numbers an acknowledgement cannot be told from its repeat
// once both are out of the tool's hands at different times. What still
// holds: loss, repeats that arrive together (a repeated reply, or both
// replies to a repeated request) and reordering that releases a held
// datagram behind the next one.
TEST_F(FirmwareReliability, acknowledgements_without_page_number_hold_when_repeats_arrive_together) {
  const std::vector<Level> levels = {
      {"loss 2% dup 10% reorder 10%", mixed(0.02, 0.10, 0, 0, 0.10)},
      {"loss 5% dup 20% reorder 20%", mixed(0.05, 0.20, 0, 0, 0.20)},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    expect_sound(measure(level, true, kShortRuns));
  }
}

// What does not hold for them: a repeat that arrives on its own later (the
// two replies to a repeated request delayed differently), or any reply
// later than the page timeout, is taken for the page sent since. With page
// numbers both are recognised. The figures of the 13-byte runs are printed.
TEST_F(FirmwareReliability, late_and_separately_delayed_repeats) {
  const std::vector<Level> levels = {
      {"loss 2% dup 5% delay 5% (50 ms)", mixed(0.02, 0.05, 0.05, 50, 0)},
      {"loss 2% delay 3% (2500 ms, past the timeout)", mixed(0.02, 0, 0.03, 2500, 0)},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    expect_sound(measure(level, false, kShortRuns));
    const Tally t = measure(level, true, kShortRuns);
    EXPECT_EQ(t.doubled, 0);
    EXPECT_EQ(t.unended, 0);
  }
}

// With "Verify after Firmware Update" the boot loader's own check of the
// flashed image catches what the 13-byte acknowledgements cannot: an update
// completed with a late repeat taken for the next page is never reported as
// a verified one.
TEST_F(FirmwareReliability, verification_reports_no_update_whose_flash_differs_from_the_image) {
  const std::vector<Level> levels = {
      {"loss 2% dup 5% delay 5% (50 ms)", mixed(0.02, 0.05, 0.05, 50, 0)},
      {"loss 2% delay 3% (2500 ms, past the timeout)", mixed(0.02, 0, 0.03, 2500, 0)},
  };
  const int per_level = runs(50);  // 100 updates in all
  int completed = 0, completed_wrong = 0, verified = 0, verified_wrong = 0;
  for (const Level& level : levels) {
    for (int seed = 1; seed <= per_level; ++seed) {
      OneUpdate update(static_cast<std::uint32_t>(seed * 104729), true, true);
      const Outcome o = update.run(path, image, level.rates);
      completed += o.success;
      completed_wrong += o.success && !o.flash_equal;
      verified += o.verified;
      verified_wrong += o.verified && !o.flash_equal;
    }
  }
  std::printf("13-byte, late repeats, %d runs: %d completed (%d with a wrong flash), %d verified (%d wrong)\n",
              per_level * static_cast<int>(levels.size()), completed, completed_wrong, verified, verified_wrong);
  EXPECT_EQ(verified_wrong, 0) << "a verified update whose flash differs from the image";
  EXPECT_GT(verified, 0);
}

}  // namespace
}  // namespace tvk::test
