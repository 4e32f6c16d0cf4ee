// Twenty devices flashed and verified in one batch while every device's
// datagrams get lost both ways: seeded runs on the virtual clock. The
// figures (devices verified, the batch's time against the loss-free one)
// are printed; TVK_FLEET_RUNS=N runs N seeds per level instead of 3.

#include <cstdio>
#include <cstdlib>

#include "tests/fleet/fleet_fixture.h"

namespace tvk::test {
namespace {

constexpr int kDevices = 20;
constexpr std::size_t kLargestImage = 262143;  // 512 pages of 512 bytes

int seeds() {
  const char* text = std::getenv("TVK_FLEET_RUNS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

struct BatchRun {
  int verified = 0;
  std::uint64_t ms = 0;
};

// One batch on a network of its own.
BatchRun flash_twenty(std::uint32_t seed, double loss, const std::string& image_path, const std::string& backups) {
  VirtualScheduler clock{1000};
  sim::VirtualNetwork network{clock, seed};
  DatagramMux mux{network};
  for (int i = 0; i < kDevices; ++i) network.add_device(sim::SimDevice(device(static_cast<std::uint8_t>(0x40 + i))));
  sim::FaultRates rates;
  rates.drop = loss;
  // The search itself goes out on a clean network: the list must hold all
  // twenty before the batch can be judged by them.
  FleetRequest request;
  request.operation = FleetOperation::Flash;
  request.file = image_path;
  request.backup_first = false;
  request.backup_dir = backups;
  request.rollout.retries = 2;  // the command line's default
  FleetSession session(mux, clock, request, DeviceChoice{.product = kColdFire});
  bool done = false;
  session.on_finished = [&] { done = true; };
  session.on_state = [&](const JobResult&, JobState state) {
    if (state == JobState::Started) {
      network.request_faults().set_rates(rates);
      network.reply_faults().set_rates(rates);
    }
  };
  const std::uint64_t start = clock.now();
  session.start();
  while (!done && clock.now() - start < 3'600'000) clock.advance(20);
  BatchRun run;
  run.ms = clock.now() - start;
  for (const JobResult& r : session.results()) {
    run.verified += r.verified.value_or(false);
    if (!r.verified.value_or(false)) {
      auto* d = network.find_device(r.device.mac);
      std::printf("  seed %u: %s %s enter=%d boot=%d xor=%d/%d prepares=%d\n", seed, r.device.mac_text.c_str(), r.message.c_str(),
                  d->requests_of(cmd::EnterFirmware), int(d->profile().bootloader_mode), d->flash().image_xor(), d->flash().announced_xor, d->flash().prepares);
    }
  }
  EXPECT_EQ(session.results().size(), static_cast<std::size_t>(kDevices));
  return run;
}

TEST(FleetLoss, twenty_devices_are_flashed_and_verified_under_loss_on_every_device) {
  TempDir folder;
  Bytes image = firmware(kLargestImage);
  const std::string path = folder.file("largest.bin");
  write_file(path, std::string(image.begin(), image.end()));
  const int n = seeds();

  const BatchRun clean = flash_twenty(1, 0.0, path, folder.file("backups"));
  EXPECT_EQ(clean.verified, kDevices);
  for (const double loss : {0.02, 0.05}) {
    int all_verified = 0;
    std::uint64_t total_ms = 0;
    for (int seed = 1; seed <= n; ++seed) {
      const BatchRun run = flash_twenty(static_cast<std::uint32_t>(seed * 7717), loss, path, folder.file("backups"));
      all_verified += run.verified == kDevices;
      total_ms += run.ms;
    }
    std::printf("loss %2.0f%% each way: 20/20 verified in %d/%d runs, mean %.1f s against %.1f s without loss\n",
                loss * 100, all_verified, n, static_cast<double>(total_ms) / n / 1000.0,
                static_cast<double>(clean.ms) / 1000.0);
    if (loss <= 0.02) {
      EXPECT_EQ(all_verified, n) << "at 2% loss every device is verified in every run";
    } else {
      EXPECT_GE(all_verified * 10, n * 9) << "at 5% loss every device is verified in at least 9 runs of 10";
    }
  }
}

}  // namespace
}  // namespace tvk::test
