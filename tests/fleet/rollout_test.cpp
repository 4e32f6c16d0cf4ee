// Rolling a change out over many devices: how many run at once, the canary
// devices that go first alone, the stop after failures, the order the
// devices are named in, and the journal a later run goes on from.

#include <fstream>
#include <sstream>

#include "app/fleet/rollout_journal.h"
#include "tests/fleet/fleet_fixture.h"

namespace tvk::test {
namespace {

// Runs rollouts of a reset over the simulated devices and records each start and end and the most
// devices running at once.
class Rollout : public FleetBatch {
 protected:
  // A reset of every chosen device, no backups first: quick, and it changes
  // the devices.
  static FleetRequest reset_request(RolloutControls rollout = {}) {
    // A plain reset request. The rollout controls are the defaults unless the test passes its own.
    FleetRequest request;
    request.operation = FleetOperation::Reset;
    request.backup_first = false;
    request.rollout = rollout;
    return request;
  }

  // Starts the batch and records, in order, which devices started, and the
  // most that ran at once. `until` ends the run early (like a killed
  // process): the session is dropped as soon as it holds.
  void start(FleetRequest request, DeviceChoice choice, std::function<bool()> until = {}) {
    // A backup folder left at "." is moved into the test's folder, so backups are not written to
    // the working directory.
    if (request.backup_dir == ".") request.backup_dir = folder.file("backups");
    session = std::make_unique<FleetSession>(mux, clock, std::move(request), std::move(choice));
    // today is pinned to kToday, so dated names do not depend on the real clock.
    session->today = [] { return kToday; };
    session->on_finished = [this] { done = true; };
    // Only the started, passed and failed states are recorded. running goes up on a start and down
    // on an end, and max_running keeps its peak.
    session->on_state = [this](const JobResult& r, JobState state) {
      if (state == JobState::Started || state == JobState::Passed || state == JobState::Failed)
        events.push_back((state == JobState::Started ? "start " : "end ") + std::to_string(r.device.mac[5] - 0x30));
      if (state == JobState::Started) {
        started.push_back(r.device.mac[5]);
        max_running = std::max(max_running, ++running);
      }
      if (state == JobState::Passed || state == JobState::Failed) --running;
    };
    session->start();
    // Runs at most 10000 steps. With until set the steps are 10 ms instead of 50, so the run is
    // stopped soon after the condition first holds.
    for (int step = 0; step < 10000 && !done; ++step) {
      if (until && until()) {
        // Destroys the session mid-run and returns without expecting done.
        session.reset();
        return;
      }
      clock.advance(until ? 10 : 50);
    }
    EXPECT_TRUE(done) << "the batch never ended";
  }

  // Returns how many times the simulated device received that command.
  int requests_to(std::uint8_t last, Command command) { return network.find_device(mac_of(last))->requests_of(command); }

  bool done = false;
  std::vector<std::uint8_t> started;
  std::vector<std::string> events;  // "start 1", "end 1", ... (the MAC's last digit)
  int running = 0;
  int max_running = 0;
};

TEST_F(Rollout, a_wave_limits_how_many_devices_run_at_once_and_every_device_is_done) {
  for (std::uint8_t last = 0x31; last <= 0x37; ++last) add(device(last));
  start(reset_request({.wave = 3}), DeviceChoice{.all = true});
  // With seven devices and a wave of three, never more than three run at once, yet all seven
  // start.
  EXPECT_EQ(max_running, 3);
  EXPECT_EQ(started.size(), 7u);
  for (const JobResult& r : session->results()) EXPECT_TRUE(r.passed) << r.device.mac_text << ": " << r.message;
}

TEST_F(Rollout, devices_are_taken_in_the_order_they_are_named) {
  for (std::uint8_t last = 0x31; last <= 0x34; ++last) add(device(last));
  // Named MACs come first, in their given order, then named IPs. A wave of one makes the start
  // order exactly that order.
  start(reset_request({.wave = 1}),
        DeviceChoice{.macs = {mac_of(0x34), mac_of(0x32)}, .ips = {"127.0.1.49", "127.0.1.51"}});
  // 0x34 and 0x32 by MAC, then 127.0.1.49 (0x31) and 127.0.1.51 (0x33) by address.
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x34, 0x32, 0x31, 0x33}));
}

TEST_F(Rollout, a_failing_canary_stops_the_run_before_any_other_device_is_touched) {
  for (std::uint8_t last = 0x31; last <= 0x35; ++last) add(device(last));
  // A non-zero status in the answer to the factory reset makes this device's reset fail.
  network.find_device(mac_of(0x31))->switches().answer_status[cmd::FactoryReset] = 1;  // refuses
  start(reset_request({.canary = 1}), DeviceChoice{.all = true});

  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x31}));
  for (std::uint8_t last = 0x32; last <= 0x35; ++last) EXPECT_EQ(requests_to(last, cmd::FactoryReset), 0) << int(last);
  const auto results = session->results();
  ASSERT_EQ(results.size(), 5u);
  // Every device still gets a result: the canary its own failure, and each of the rest a failure
  // that was never started. So the exit code is some-failed.
  EXPECT_FALSE(results[0].passed);
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_FALSE(results[i].passed);
    EXPECT_FALSE(results[i].started);
    EXPECT_EQ(results[i].message, "not started: a canary device failed");
  }
  EXPECT_EQ(exit_code(results), kExitSomeFailed);
}

TEST_F(Rollout, passing_canaries_run_alone_then_the_rest_in_waves) {
  for (std::uint8_t last = 0x31; last <= 0x36; ++last)
    add(device(last)).switches().answer_delay_ms[cmd::FactoryReset] = 100 * last;
  start(reset_request({.wave = 3, .canary = 2}), DeviceChoice{.all = true});
  // The first four events must be both canary starts and both canary ends, with no other device
  // started in between.
  ASSERT_GE(events.size(), 4u);
  // Both canaries end before the third device starts.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"start 1", "start 2", "end 1", "end 2"}));
  EXPECT_EQ(started.size(), 6u);
  // After the canaries, the other four run in waves of three.
  EXPECT_EQ(max_running, 3);
  for (const JobResult& r : session->results()) EXPECT_TRUE(r.passed) << r.message;
}

TEST_F(Rollout, max_failures_starts_no_device_after_the_limit_is_known) {
  for (std::uint8_t last = 0x31; last <= 0x34; ++last) add(device(last));
  for (std::uint8_t last : {0x31, 0x32}) network.find_device(mac_of(last))->switches().answer_status[cmd::FactoryReset] = 1;
  // With a wave of one and a limit of one failure, 0x31's failure means 0x32 is never started,
  // though it would also have failed.
  start(reset_request({.wave = 1, .max_failures = 1}), DeviceChoice{.all = true});

  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x31}));
  for (std::uint8_t last = 0x32; last <= 0x34; ++last) EXPECT_EQ(requests_to(last, cmd::FactoryReset), 0) << int(last);
  // stop_reason gives the failure count and the option that set the limit.
  EXPECT_EQ(session->stop_reason(), "1 device failed (--max-failures 1)");
}

TEST_F(Rollout, the_devices_already_running_finish_after_the_failure_limit) {
  for (std::uint8_t last = 0x31; last <= 0x34; ++last) add(device(last));
  network.find_device(mac_of(0x31))->switches().answer_status[cmd::FactoryReset] = 1;
  // The delayed answer keeps 0x32 running when 0x31 fails.
  network.find_device(mac_of(0x32))->switches().answer_delay_ms[cmd::FactoryReset] = 2000;  // still at work when 0x31 fails
  start(reset_request({.wave = 2, .max_failures = 1}), DeviceChoice{.all = true});

  // A wave of two starts both together. The failure limit stops 0x33 and 0x34 from starting but
  // lets 0x32 finish and pass.
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x31, 0x32}));
  const auto results = session->results();
  EXPECT_TRUE(results[1].passed) << results[1].message;
  EXPECT_EQ(requests_to(0x33, cmd::FactoryReset), 0);
}

TEST_F(Rollout, a_run_stopped_halfway_goes_on_from_its_journal_and_does_each_device_once) {
  for (std::uint8_t last = 0x31; last <= 0x36; ++last)
    add(device(last)).switches().answer_delay_ms[cmd::FactoryReset] = 100;
  const std::string journal = folder.file("site.jsonl");
  int passed = 0;
  // Each call recounts the journal lines in the passed state, and the run is stopped once three
  // have passed.
  auto count_passed = [&] {
    passed = 0;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) passed += line.find("\"state\":\"passed\"") != std::string::npos;
    return passed >= 3;
  };
  start(reset_request({.wave = 1, .journal = journal}), DeviceChoice{.all = true}, count_passed);
  // The first run was stopped, so on_finished never fired.
  ASSERT_FALSE(done);
  ASSERT_EQ(passed, 3);
  // The fourth device was started, not finished: it is done again.
  EXPECT_EQ(started.size(), 4u);

  started.clear();
  done = false;
  // The second run reads the same journal. It skips the three devices that passed and starts 0x34,
  // which had started but not finished, then the last two. Each of the first three got only one
  // reset in total.
  start(reset_request({.wave = 1, .journal = journal}), DeviceChoice{.all = true});
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x34, 0x35, 0x36}));
  for (std::uint8_t last = 0x31; last <= 0x33; ++last) EXPECT_EQ(requests_to(last, cmd::FactoryReset), 1) << int(last);
  const auto results = session->results();
  ASSERT_EQ(results.size(), 6u);
  for (const JobResult& r : results) EXPECT_TRUE(r.passed) << r.device.mac_text << ": " << r.message;
  // earlier marks the three results taken from the journal rather than run now.
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const JobResult& r) { return r.earlier; }), 3);

  // Another command does not count what this one finished.
  started.clear();
  done = false;
  // A format run on the same journal starts all six devices, because the journal's entries count
  // only for the command that wrote them.
  FleetRequest format = reset_request({.journal = journal});
  format.operation = FleetOperation::Format;
  start(format, DeviceChoice{.all = true});
  EXPECT_EQ(started.size(), 6u);
}

TEST_F(Rollout, a_flash_stopped_while_verifying_is_judged_by_what_the_device_runs_and_not_written_again) {
  for (std::uint8_t last = 0x31; last <= 0x33; ++last) add(device(last));
  const std::string journal = folder.file("site.jsonl");
  FleetRequest flash = flash_without_backup();
  flash.rollout = {.wave = 1, .journal = journal};
  // Stops the first run as soon as the journal holds a verifying line.
  auto verifying = [&] {
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);)
      if (line.find("\"state\":\"verifying\"") != std::string::npos) return true;
    return false;
  };
  start(flash, DeviceChoice{.product = kColdFire}, verifying);
  ASSERT_FALSE(done);
  // The first device has now left boot loader mode and runs its firmware.
  clock.advance(100);  // enter firmware was on its way: the first device now runs the image
  ASSERT_FALSE(network.find_device(mac_of(0x31))->profile().bootloader_mode);

  started.clear();
  start(flash, DeviceChoice{.product = kColdFire});
  // The second run does not start 0x31 again. Its verify is judged from what it now runs, so its
  // image was prepared only once, and all three end verified on v2.5.
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x32, 0x33}));
  EXPECT_EQ(network.find_device(mac_of(0x31))->flash().prepares, 1) << "written once";
  const auto results = session->results();
  ASSERT_EQ(results.size(), 3u);
  for (const JobResult& r : results) {
    EXPECT_TRUE(r.passed) << r.device.mac_text << ": " << r.message;
    EXPECT_EQ(r.verified, true) << r.device.mac_text;
    EXPECT_EQ(r.running, "v2.5");
  }
}

TEST_F(Rollout, a_journal_line_torn_by_a_killed_run_is_passed_over_and_not_glued_to_the_next) {
  for (std::uint8_t last = 0x31; last <= 0x32; ++last) add(device(last));
  const std::string journal = folder.file("site.jsonl");
  // The second line is cut off mid-key with no newline. The resumed run must skip it and begin its
  // own entry on a new line.
  write_file(journal,
             "{\"command\":\"reset\",\"mac\":\"02:00:00:00:01:31\",\"state\":\"passed\",\"message\":\"ok\"}\n"
             "{\"command\":\"reset\",\"mac\":\"02:00:00:00:01:32\",\"sta");
  start(reset_request({.journal = journal}), DeviceChoice{.all = true});
  // Only 0x32 starts, because the journal has 0x31 as passed.
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0x32}));

  RolloutJournal reread;
  // open returns an empty string when it succeeds. The journal now holds two finished devices,
  // 0x31 from before and 0x32 from this run, which shows the new line was not joined to the torn
  // one.
  ASSERT_EQ(reread.open(journal, "reset"), "");
  EXPECT_EQ(reread.finished().size(), 2u);
}

TEST_F(Rollout, a_journal_that_cannot_be_written_starts_nothing) {
  add(device(0x31));
  // The journal's folder does not exist, so the file cannot be created.
  start(reset_request({.journal = folder.file("no/such/folder/site.jsonl")}), DeviceChoice{.all = true});
  // The session ends as NoJournal without starting any device or sending a reset.
  EXPECT_EQ(session->end(), FleetEnd::NoJournal);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(requests_to(0x31, cmd::FactoryReset), 0);
}

}  // namespace
}  // namespace tvk::test
