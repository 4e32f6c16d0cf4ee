// A batch of simulated devices serviced at once over one socket, on the
// virtual clock: pass and fail per device, the backup before a harmful step,
// the choice of devices and the report of what happened.

#include "tests/fleet/fleet_fixture.h"

namespace tvk::test {
namespace {

TEST_F(FleetBatch, flashes_every_chosen_device_at_once_saving_each_eeprom_first_and_fails_only_the_silent_one) {
  std::vector<sim::SimDevice*> devices;
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x31, 0x32, 0x33}) devices.push_back(&add(device(last)));
  for (auto* d : devices) d->eeprom()[100] = d->mac()[5];  // each EEPROM its own
  devices[1]->switches().no_answer.insert(cmd::PageWrite);  // never acknowledges a page

  FleetRequest request;
  request.operation = FleetOperation::Flash;
  request.file = firmware_file();
  const auto results = run(request, DeviceChoice{.product = kColdFire});

  ASSERT_EQ(results.size(), 3u);
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x31, 0x33}) {
    SCOPED_TRACE(last);
    const JobResult& r = of(results, last);
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_EQ(r.message.rfind("Firmware Update completed successfully", 0), 0u) << r.message;
    Bytes expected = firmware();
    expected.resize(4 * 512, 0);
    EXPECT_EQ(network.find_device(mac_of(last))->flash().image(), expected);
  }
  const JobResult& silent = of(results, 0x32);
  EXPECT_FALSE(silent.passed);
  EXPECT_EQ(silent.message, "Page write TimeOut Error, quit firmware update!");

  // Every device's EEPROM was saved before its update, in a dated file of its own.
  EXPECT_EQ(backups(), (std::vector<std::string>{"eeprom-02-00-00-00-01-31-2026-12-12.epb",
                                                 "eeprom-02-00-00-00-01-32-2026-12-12.epb",
                                                 "eeprom-02-00-00-00-01-33-2026-12-12.epb"}));
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x31, 0x32, 0x33}) {
    const JobResult& r = of(results, last);
    ASSERT_FALSE(r.backup_file.empty());
    const std::string saved = read_file(r.backup_file);
    ASSERT_EQ(saved.size(), 8192u);
    // The image keeps the MAC field ahead of the EEPROM's bytes.
    EXPECT_EQ(static_cast<std::uint8_t>(saved[100 + kEepromImageShift]), last);
  }
  EXPECT_EQ(exit_code(results), kExitSomeFailed);
}

// All devices are served at the same time: the pages of one device go out
// while another's are still being written.
TEST_F(FleetBatch, the_devices_are_written_side_by_side_over_one_socket) {
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x31, 0x32}) add(device(last));
  const auto results = run(flash_without_backup(), DeviceChoice{.all = true});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].passed && results[1].passed);

  std::vector<std::uint8_t> page_writers;  // last MAC byte of each page request, in order
  for (const auto& sent : network.sent())
    if (sent.bytes.size() > 10 && sent.bytes[4] == cmd::PageWrite) page_writers.push_back(sent.bytes[10]);
  ASSERT_EQ(page_writers.size(), 8u);
  const auto first_32 = std::find(page_writers.begin(), page_writers.end(), 0x32);
  const auto last_31 = std::find(page_writers.rbegin(), page_writers.rend(), 0x31).base() - 1;
  EXPECT_LT(first_32, last_31) << "the second device waited for the first";
  EXPECT_TRUE(backups().empty()) << "--no-backup writes nothing";
}

// Devices whose acknowledgements name no page (13 bytes) finish like the
// others, in every protocol version, and about as fast: the job ends on the
// update's outcome, not on a quiet moment of the tool.
TEST_F(FleetBatch, devices_with_13_byte_acknowledgements_pass_in_every_version) {
  struct Ack { const char* form; bool short_ack; };
  std::map<bool, double> slowest;  // by form: the longest device time
  for (const Ack& ack : {Ack{"15 bytes", false}, Ack{"13 bytes", true}}) {
    SCOPED_TRACE(ack.form);
    for (const std::uint8_t version : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) {
      const auto last = static_cast<std::uint8_t>(0x30 + version);
      network.remove_device(mac_of(last));  // the devices of the other form
      sim::DeviceProfile p = device(last);
      p.protocol_version = version;
      add(p).switches().short_page_ack = ack.short_ack;
    }
    const auto results = run(flash_without_backup(), DeviceChoice{.product = kColdFire});
    ASSERT_EQ(results.size(), 3u);
    for (const JobResult& r : results) {
      EXPECT_TRUE(r.passed) << r.device.mac_text << ": " << r.message;
      EXPECT_EQ(r.message.rfind("Firmware Update completed successfully", 0), 0u) << r.message;
      Bytes expected = firmware();
      expected.resize(4 * 512, 0);
      EXPECT_EQ(network.find_device(r.device.mac)->flash().image(), expected);
      slowest[ack.short_ack] = std::max(slowest[ack.short_ack], r.seconds);
    }
    EXPECT_EQ(exit_code(results), kExitAllPassed);
  }
  // One turn of the loop per page more, on a virtual clock: the same time.
  EXPECT_LE(slowest[true], slowest[false] + 0.1);
}

// A backup that fails leaves the device alone: its harmful step is skipped.
TEST_F(FleetBatch, a_failed_backup_skips_the_harmful_step) {
  struct Case {
    FleetOperation operation;
    std::uint8_t harmful_command;
  };
  // The update last: a verified device runs its firmware afterwards.
  for (const Case& c : {Case{FleetOperation::Reset, cmd::FactoryReset}, Case{FleetOperation::Format, cmd::FormatEeprom},
                        Case{FleetOperation::Flash, cmd::FirmwarePrepare}}) {
    SCOPED_TRACE(operation_name(c.operation));
    network.clear_sent();
    if (network.device_count() == 0) {
      add(device(0x31)).switches().no_answer.insert(cmd::EepromRead);
      add(device(0x32));
    }
    FleetRequest request;
    request.operation = c.operation;
    request.file = firmware_file();
    const auto results = run(request, DeviceChoice{.macs = {mac_of(0x31), mac_of(0x32)}});
    ASSERT_EQ(results.size(), 2u);
    const JobResult& broken = of(results, 0x31);
    EXPECT_FALSE(broken.passed);
    EXPECT_EQ(broken.message.rfind("EEPROM backup failed", 0), 0u) << broken.message;
    EXPECT_TRUE(broken.backup_file.empty());
    EXPECT_TRUE(of(results, 0x32).passed) << of(results, 0x32).message;

    int harmful_to_broken = 0;
    for (const auto& sent : network.sent())
      if (sent.bytes[4] == c.harmful_command && sent.bytes[10] == 0x31) ++harmful_to_broken;
    EXPECT_EQ(harmful_to_broken, 0);
  }
}

TEST_F(FleetBatch, devices_are_chosen_by_mac_ip_or_boot_loader_product) {
  add(device(0x31));                         // product 49, boot loader
  add(device(0x32, kColdFire, false));       // product 49, firmware
  add(device(0x33, kOtherProduct));          // product 50, boot loader
  add(device(0x34));                         // product 49, boot loader
  struct Case {
    const char* label;
    DeviceChoice choice;
    std::vector<std::uint8_t> chosen;
    std::vector<std::string> not_found;
  };
  const std::vector<Case> cases{
      {"one MAC", {.macs = {mac_of(0x33)}}, {0x33}, {}},
      {"two addresses", {.ips = {"127.0.1.50", "127.0.1.52"}}, {0x32, 0x34}, {}},
      {"boot loaders of a product", {.product = kColdFire}, {0x31, 0x34}, {}},
      {"product and MAC, each once", {.macs = {mac_of(0x31)}, .product = kColdFire}, {0x31, 0x34}, {}},
      {"all", {.all = true}, {0x31, 0x32, 0x33, 0x34}, {}},
      {"unknown MAC and address", {.macs = {mac_of(0x99)}, .ips = {"127.0.9.9"}}, {},
       {"02:00:00:00:01:99", "127.0.9.9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FleetRequest request;
    request.operation = FleetOperation::Ping;
    const auto results = run(request, c.choice);
    std::vector<std::uint8_t> chosen;
    for (const TTVKDevice& d : session->chosen().devices) chosen.push_back(d.mac[5]);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(session->chosen().not_found, c.not_found);
    ASSERT_EQ(results.size(), c.chosen.size() + c.not_found.size());
    for (const JobResult& r : results) {
      const bool known = r.message != "no such device found";
      EXPECT_EQ(r.passed, known) << r.device.mac_text << " " << r.message;
    }
  }
}

TEST_F(FleetBatch, backup_restore_and_the_other_operations_pass_on_their_completion) {
  sim::SimDevice& a = add(device(0x31));
  a.eeprom()[7] = 0x42;
  const std::string cookie = folder.file("cookie.bin");
  write_file(cookie, std::string("\x02\x00\x00\x00\x07\x07", 6));

  FleetRequest backup;
  backup.operation = FleetOperation::Backup;
  auto results = run(backup, DeviceChoice{.all = true});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].passed);
  EXPECT_EQ(results[0].message, "save EEPROM completed");
  ASSERT_EQ(backups().size(), 1u);
  const std::string saved = results[0].backup_file;

  a.eeprom()[7] = 0x00;
  FleetRequest restore;
  restore.operation = FleetOperation::Restore;
  restore.file = saved;
  results = run(restore, DeviceChoice{.all = true});
  EXPECT_TRUE(results[0].passed) << results[0].message;
  EXPECT_EQ(a.eeprom()[7], 0x42);

  struct Case {
    FleetOperation operation;
    std::string message;
  };
  for (const Case& c : {Case{FleetOperation::IoWrite, "P2 = 0xA5"}, Case{FleetOperation::IoRead, "P2 = 0xA5"},
                        Case{FleetOperation::Config, "Config Saved"}, Case{FleetOperation::Brand, "Mac Address branded!"}}) {
    SCOPED_TRACE(operation_name(c.operation));
    FleetRequest request;
    request.operation = c.operation;
    request.io_port = 2;
    request.io_value = 0xA5;
    request.config.gateway = "127.0.1.254";
    request.cookies = {cookie};
    results = run(request, DeviceChoice{.macs = {mac_of(0x31)}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].passed) << results[0].message;
    EXPECT_EQ(results[0].message, c.message);
  }
}

TEST_F(FleetBatch, an_operation_the_device_refuses_or_that_never_ends_fails) {
  add(device(0x31)).switches().answer_status[cmd::FactoryReset] = 1;
  add(device(0x32, kColdFire, false));  // a firmware-mode device has no boot-loader commands
  add(device(0x33)).switches().no_answer.insert(cmd::Ping);
  FleetRequest reset;
  reset.operation = FleetOperation::Reset;
  reset.backup_first = false;
  auto results = run(reset, DeviceChoice{.macs = {mac_of(0x31), mac_of(0x32)}});
  EXPECT_EQ(of(results, 0x31).message, "Deleting EEProm failed (Error)!");
  EXPECT_EQ(of(results, 0x32).message, "not available for this device (not in boot-loader mode)");

  FleetRequest ping;
  ping.operation = FleetOperation::Ping;
  results = run(ping, DeviceChoice{.macs = {mac_of(0x33)}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].passed);
  EXPECT_NE(results[0].message.find("caused Timeout"), std::string::npos) << results[0].message;
}

// What a support bundle of the batch holds as its log.
TEST_F(FleetBatch, the_batch_log_is_the_search_then_each_device_under_its_result) {
  add(device(0x31));
  add(device(0x32)).switches().answer_status[cmd::FactoryReset] = 1;
  FleetRequest reset;
  reset.operation = FleetOperation::Reset;
  reset.backup_first = false;
  const auto results = run(reset, DeviceChoice{.all = true});
  const std::vector<std::string> lines = session->log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "2 devices found") << "the search's log first";

  const JobResult& passed = of(results, 0x31);
  const JobResult& failed = of(results, 0x32);
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
  const auto first = at("--- " + passed.device.mac_text + ": pass, " + passed.message + " ---");
  const auto second = at("--- " + failed.device.mac_text + ": FAIL, Deleting EEProm failed (Error)! ---");
  ASSERT_NE(first, lines.end());
  ASSERT_NE(second, lines.end());
  EXPECT_LT(first, second) << "in list order";
  EXPECT_NE(std::find(first, second, "EEProm sucessfully deleted!"), second)
      << "each device's own log under its heading";
}

}  // namespace
}  // namespace tvk::test
