/*
 * Gives each FleetBatch test a virtual clock, a simulated network on that clock and one
 * DatagramMux over that network. They are members in that order because each one is built from the
 * one before. add() puts devices on the network. run() builds a FleetSession on the shared mux and
 * clock, fixes its date and advances the clock until on_finished fires. of() and backups() then
 * read the results and the backup files. The session stays in the fixture after run() so a test
 * can read its chosen devices and its log.
 */
#pragma once
// Simulated devices on the virtual network, serviced as one batch over one
// socket: the devices, a firmware image for them, and a batch run to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_session.h"
#include "operations/eeprom_transfer.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {

using Bytes = std::vector<std::uint8_t>;
// Product 49 is the default in device() and the id firmware() writes into its block.
inline constexpr std::uint16_t kColdFire = 49;
inline constexpr std::uint16_t kOtherProduct = 50;
// A fixed today makes the date in backup file names predictable.
inline const platform::Date kToday{2026, 12, 12};

// last ties the MAC and IP together: 0x32 gives MAC ending 01:32 and IP 127.0.1.50. Devices use
// protocol 4 and start in boot-loader mode unless boot is false.
inline sim::DeviceProfile device(std::uint8_t last, std::uint16_t product = kColdFire, bool boot = true) {
  sim::DeviceProfile p;
  p.protocol_version = 4;
  p.product_id = product;
  p.bootloader_mode = boot;
  p.mac = {0x02, 0x00, 0x00, 0x00, 0x01, last};
  p.ip = {127, 0, 1, last};
  return p;
}

// Must match the MAC that device() builds, so that of() and choices by MAC find the device.
inline Mac mac_of(std::uint8_t last) { return {0x02, 0x00, 0x00, 0x00, 0x01, last}; }

// A family-2 image for the product, with its identification block.
inline Bytes firmware(std::size_t size = 3 * 512 + 100) {
  // The default 3 * 512 + 100 = 1636 bytes spans four 512-byte pages, the last one only partly
  // filled. size must be at least 75 to hold the block copied at offset 64.
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  // Every 0x15 in the pattern becomes 0x16, so the block's leading 0x15 at offset 64 is the only
  // one in the image.
  for (auto& byte : b)
    if (byte == 0x15) byte = 0x16;
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, kColdFire, 2, 5};
  std::copy(std::begin(block), std::end(block), b.begin() + 64);
  return b;
}

class FleetBatch : public ::testing::Test {
 protected:
  sim::SimDevice& add(const sim::DeviceProfile& p) { return network.add_device(sim::SimDevice(p)); }

  // A firmware update of the test image without backups first.
  FleetRequest flash_without_backup() {
    FleetRequest request;
    request.operation = FleetOperation::Flash;
    request.file = firmware_file();
    request.backup_first = false;
    return request;
  }

  std::string firmware_file() {
    const Bytes image = firmware();
    const std::string path = folder.file("fw.bin");
    write_file(path, std::string(image.begin(), image.end()));
    return path;
  }

  // Searches, runs the batch to its end and returns the results.
  std::vector<JobResult> run(FleetRequest request, DeviceChoice choice) {
    // Only the default "." is redirected into the temp folder, which is where backups() looks.
    if (request.backup_dir == ".") request.backup_dir = folder.file("backups");
    session = std::make_unique<FleetSession>(mux, clock, std::move(request), std::move(choice));
    session->today = [] { return kToday; };
    bool done = false;
    session->on_finished = [&] { done = true; };
    session->start();
    // Advances the clock by 50 per step, for at most 10000 steps. If the batch is still running
    // after that, the expectation fails and the partial results are returned.
    for (int step = 0; step < 10000 && !done; ++step) clock.advance(50);
    EXPECT_TRUE(done) << "the batch never ended";
    return session->results();
  }

  static const JobResult& of(const std::vector<JobResult>& results, std::uint8_t last) {
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const JobResult& r) { return r.device.mac == mac_of(last); });
    EXPECT_NE(it, results.end());
    return *it;
  }

  // Returns the sorted file names in the backup folder, or an empty list when the folder was never
  // created, as happens with backups turned off.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    const std::filesystem::path dir = folder.file("backups");
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  VirtualScheduler clock{1000};
  sim::VirtualNetwork network{clock, 3};
  DatagramMux mux{network};
  TempDir folder;
  std::unique_ptr<FleetSession> session;
};

}  // namespace tvk::test
