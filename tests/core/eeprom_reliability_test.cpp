// EEPROM backups and restores over a bad network: many seeded transfers
// through the whole tool and the simulated device on the virtual clock, with
// requests and replies lost, replies repeated and replies late. Block read
// replies carry no block number and write acknowledgements name no block,
// so a repeated or late reply can shift a block in a saved image or end a
// restore early. What must always hold:
//  - no backup reports success unless its file holds the device's EEPROM;
//  - no restore reports success unless the device's EEPROM holds the file;
//  - every transfer ends.
// The success rates are printed; they are figures, not requirements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "protocol/frame.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kImageSize = 8192;
constexpr int kEepromCovered = 8185;  // the transfers cover addresses 0 to 8184
// Longer than any transfer can take: each pass at most its timeout (1 s)
// plus the waits for repeated replies, a handful of passes.
constexpr std::uint64_t kBoundMs = 60'000;

// Runs per level: at least 100 transfers of each kind, a few seconds under
// the sanitizers. TVK_EEPROM_RUNS=N multiplies them for a closer look.
int runs(int base) {
  const char* factor = std::getenv("TVK_EEPROM_RUNS");
  const int n = factor ? std::atoi(factor) : 1;
  return base * (n > 0 ? n : 1);
}

// EEPROM contents as devices hold them: settings in the lower half, the
// upper half erased, so that many blocks read the same.
Bytes device_contents(std::uint32_t seed) {
  Bytes b(kImageSize, 0xFF);
  std::mt19937 random(seed);
  for (int i = 0; i < kImageSize / 2; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
  return b;
}

struct Transfer {
  bool reported_done = false;  // the completion line
  bool data_equal = false;     // file and device agree
  bool ended = false;          // within the bound
  bool timed_out = false;      // the device did not answer in time
  std::uint64_t duration_ms = 0;
};

// One tool, one device, one transfer.
class OneTransfer {
 public:
  // `resends`: blocks sent again after a silence, as a batch has it (the
  // window has none).
  OneTransfer(std::uint32_t seed, const TempDir& folder, int resends = 0) : network_(clock_, seed) {
    profile_.operations.eeprom_timeout_resends = resends;
    settings_ = folder.file("TVK_Conf-" + std::to_string(seed) + ".ini");
    write_file(settings_, "[Options]\nfeatures=32768\n");  // service mode: the EEPROM commands
    sim::DeviceProfile p;
    p.protocol_version = 4;
    p.product_id = 49;
    p.bootloader_mode = true;
    p.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    p.ip = {127, 0, 1, 1};
    device_ = &network_.add_device(sim::SimDevice(p));
    const Bytes contents = device_contents(seed);
    std::copy(contents.begin(), contents.end(), device_->eeprom().begin());
    ConfToolOptions options;
    options.settings_path = settings_;
    tool_ = std::make_unique<ConfTool>(network_, clock_, dialogs_, options, profile_);
    tool_->form_create();
    tool_->form_show();
    clock_.advance(1300);  // the search and its name query
  }

  Transfer backup(const std::string& path, const sim::FaultRates& requests, const sim::FaultRates& replies) {
    dialogs_.save_paths.push_back(path);
    Transfer t = run(&ControlBoard::ReadEEProm1, "save EEPROM completed", requests, replies);
    const std::string file = read_file(path);
    t.data_equal = file == expected_file();
    return t;
  }

  Transfer restore(const std::string& path, const sim::FaultRates& requests, const sim::FaultRates& replies) {
    const std::string file = read_file(path);
    const Bytes before(device_->eeprom().begin(), device_->eeprom().end());
    dialogs_.open_paths.push_back(path);
    Transfer t = run(&ControlBoard::WriteEEProm1, "restore EEPROM completed", requests, replies);
    const auto eeprom = device_->eeprom();
    t.data_equal = std::equal(eeprom.begin(), eeprom.begin() + kEepromCovered,
                              reinterpret_cast<const std::uint8_t*>(file.data()) + 6) &&
                   std::equal(eeprom.begin() + kEepromCovered, eeprom.end(), before.begin() + kEepromCovered);
    return t;
  }

  sim::SimDevice& device() { return *device_; }

 private:
  Transfer run(ControlId command, const std::string& completed, const sim::FaultRates& requests,
               const sim::FaultRates& replies) {
    network_.request_faults().set_rates(requests);
    network_.reply_faults().set_rates(replies);
    Transfer t;
    const std::uint64_t start = clock_.now();
    tool_->command(command);
    clock_.run_due();  // the file dialog's answer
    const auto running = [&] { return tool_->session().busy(); };
    while (running() && clock_.now() - start <= kBoundMs) clock_.advance(50);
    t.ended = !running();
    t.duration_ms = clock_.now() - start;
    // Whatever is still on the wire arrives; nothing may change the verdict.
    clock_.advance(3000);
    const auto& lines = tool_->log().lines();
    t.reported_done = std::find(lines.begin(), lines.end(), completed) != lines.end();
    t.timed_out = std::any_of(dialogs_.boxes.begin(), dialogs_.boxes.end(), [](const auto& box) {
      return box.text.find("caused Timeout!") != std::string::npos;
    });
    return t;
  }

  // What a backup of the device must hold: its MAC, EEPROM addresses 0 to
  // 8184, and the checksum of the last block's reply.
  std::string expected_file() const {
    Bytes last{'T', 'V', 'K', 4, cmd::EepromRead};
    last.insert(last.end(), device_->mac().begin(), device_->mac().end());
    last.insert(last.end(), device_->eeprom().begin() + 7674, device_->eeprom().begin() + kEepromCovered);
    std::string file(device_->mac().begin(), device_->mac().end());
    file.append(reinterpret_cast<const char*>(device_->eeprom().data()), kEepromCovered);
    file.push_back(static_cast<char>(xor_checksum(last.data(), static_cast<int>(last.size()))));
    return file;
  }

  VirtualScheduler clock_{1000};
  sim::VirtualNetwork network_;
  ScriptedDialogs dialogs_{clock_};
  std::string settings_;
  Profile profile_ = tvk_conf_profile();
  std::unique_ptr<ConfTool> tool_;
  sim::SimDevice* device_ = nullptr;
};

struct Level {
  const char* name;
  sim::FaultRates requests;
  sim::FaultRates replies;
};

struct Tally {
  int runs = 0, done = 0, wrong_done = 0, unended = 0, timed_out = 0;
  std::uint64_t longest_ms = 0;
  void add(const Transfer& t) {
    ++runs;
    done += t.reported_done;
    wrong_done += t.reported_done && !t.data_equal;
    unended += !t.ended;
    timed_out += !t.reported_done && t.timed_out;
    longest_ms = std::max(longest_ms, t.duration_ms);
  }
  void print(const char* what, const Level& level) const {
    std::printf("%-8s %-56s %3d/%-3d done  done with wrong data %d  failed: timeout %3d, other %3d  "
                "longest %5.1f s\n",
                what, level.name, done, runs, wrong_done, timed_out, runs - done - timed_out,
                static_cast<double>(longest_ms) / 1000.0);
  }
};

sim::FaultRates faults(double drop, double duplicate, double delay, std::uint32_t delay_ms) {
  sim::FaultRates r;
  r.drop = drop;
  r.duplicate = duplicate;
  r.delay = delay;
  r.delay_ms = delay_ms;
  return r;
}

// The faults under which unverified transfers were seen to report success
// with wrong data: loss 2% each way, 10% of the replies repeated, 3% of the
// replies 1.5 s late (past the transfer's timeout); and the same with the
// late replies inside the timeout, so that they arrive while the transfer
// still runs.
sim::FaultRates late_up_to(sim::FaultRates rates, std::uint32_t ms) {
  rates.delay_up_to_ms = ms;
  return rates;
}

const std::vector<Level> kLevels = {
    {"loss 2% each way, replies: dup 10%, late 3% (1500 ms)", faults(0.02, 0, 0, 0),
     faults(0.02, 0.10, 0.03, 1500)},
    {"loss 2% each way, replies: dup 10%, late 3% (up to 1500 ms)", faults(0.02, 0, 0, 0),
     late_up_to(faults(0.02, 0.10, 0.03, 0), 1500)},
    {"loss 2% each way, replies: dup 10%, late 3% (300 ms)", faults(0.02, 0, 0, 0),
     faults(0.02, 0.10, 0.03, 300)},
};

class EepromReliability : public ::testing::Test {
 protected:
  using Run = std::function<Transfer(OneTransfer& one, const Level& level, int seed)>;

  // Each level's seeded runs, their figures printed; what holds whatever
  // the network does.
  // With the window's rules, and with a batch's (blocks sent again after a
  // silence), whose figures are printed as "batch".
  void measure_levels(const char* what, const Run& run) {
    for (const int resends : {0, 8}) {
      for (const Level& level : kLevels) {
        SCOPED_TRACE(std::string(level.name) + (resends ? ", batch" : ""));
        Tally t;
        const int n = runs(100);
        for (int seed = 1; seed <= n; ++seed) {
          OneTransfer one(static_cast<std::uint32_t>(seed * 7919), folder, resends);
          t.add(run(one, level, seed));
        }
        t.print((std::string(what) + (resends ? " batch" : "")).c_str(), level);
        EXPECT_EQ(t.wrong_done, 0) << "success reported with data that differ";
        EXPECT_EQ(t.unended, 0) << "a transfer still running after " << kBoundMs << " ms";
      }
    }
  }

  TempDir folder;
};

TEST_F(EepromReliability, a_backup_reports_success_only_with_the_devices_eeprom_in_its_file) {
  measure_levels("backup", [this](OneTransfer& one, const Level& level, int seed) {
    return one.backup(folder.file("backup-" + std::to_string(seed) + ".epb"), level.requests, level.replies);
  });
}

TEST_F(EepromReliability, a_restore_reports_success_only_with_the_file_in_the_devices_eeprom) {
  measure_levels("restore", [this](OneTransfer& one, const Level& level, int seed) {
    // A backup of other contents, made for this device.
    const Bytes other = device_contents(static_cast<std::uint32_t>(seed * 7919 + 1));
    std::string file(one.device().mac().begin(), one.device().mac().end());
    file.append(reinterpret_cast<const char*>(other.data()), kImageSize - 6);
    const std::string path = folder.file("restore-" + std::to_string(seed) + ".epb");
    write_file(path, file);
    return one.restore(path, level.requests, level.replies);
  });
}

}  // namespace
}  // namespace tvk::test
