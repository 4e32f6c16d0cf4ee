#pragma once
// One device's part of a batch: a device session of its own on the device's
// channel of the shared socket runs the requested operation, the EEPROM
// saved first when the operation is harmful, a flashed device verified
// afterwards. The job steps Backup -> Operation -> Verify -> Done on the
// session's typed outcomes; nothing is read from log lines or boxes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/eeprom_backup.h"
#include "app/fleet/fleet_request.h"
#include "app/shell/app_settings.h"
#include "discovery/tvk_udp.h"
#include "operations/device_session.h"
#include "platform/today.h"
#include "protocol/datagram_transport.h"
#include "protocol/scheduler.h"

namespace tvk {

struct JobResult {
  TTVKDevice device;  // as the search found it
  bool found = true;  // false: a MAC or address the choice named that no device had
  FleetOperation operation = FleetOperation::List;
  bool passed = false;
  std::string message;      // the outcome's words, or why the job did not run
  std::string backup_file;  // the EEPROM saved before the step, or ""
  double seconds = 0;
  // A firmware update's verification: true verified, false failed, none
  // when it was not verified (not asked for, or a boot loader before 2.7).
  std::optional<bool> verified;
  std::optional<VerifyResult> verify_result;
  std::string running;  // the firmware version the device came back with, "v1.5"
  int attempts = 0;     // firmware updates started (1 + retries used)
  bool started = false; // false: the rollout stopped before this device
  bool earlier = false; // done with success in an earlier run (the journal)
};

// Where a job stands, as the journal and the progress lines tell it.
enum class JobState { Started, BackedUp, Written, Verifying, Retrying, Passed, Failed };
// "started", "backed-up", "written", "verifying", "retrying", "passed", "failed".
const char* job_state_name(JobState state);

class ServiceJob final : SessionHost {
 public:
  ServiceJob(DatagramTransport& transport, Scheduler& scheduler, const TTVKDevice& device,
             const FleetRequest& request, const AppSettings& settings, std::string cookie = {});
  ~ServiceJob() override;
  ServiceJob(const ServiceJob&) = delete;
  ServiceJob& operator=(const ServiceJob&) = delete;

  void start();
  bool finished() const { return step_ == Step::Done; }
  const JobResult& result() const { return result_; }
  // What the session told on the way, as the window's log would show it
  // (boxes as "caption: text"): for the support bundle, never judged.
  const std::vector<std::string>& log_lines() const { return log_; }

  std::function<void()> on_finished;
  // Every step the job takes (the last one is Passed or Failed, just before
  // on_finished).
  std::function<void(JobState)> on_state;
  // The firmware update's page progress.
  std::function<void(int position, int max)> on_progress;
  // The date in the backup's name; the system's unless a test fixes it.
  std::function<platform::Date()> today = platform::today;

 private:
  enum class Step { Ready, Backup, Operation, Verify, Done };

  // SessionHost
  void log_line(const std::string& line) override { log_.push_back(line); }
  void message_box(BoxIcon, const std::string& caption, const std::string& text) override {
    log_.push_back(caption + ": " + text);
  }
  void operation_finished(OperationKind kind, const Outcome& outcome) override;
  void firmware_progress(int position, int max) override;
  std::uint32_t page_interval_ms() const override { return page_interval_ms_; }

  void run_backup();
  // The EEPROM to a dated file in the backup folder.
  void save_backup();
  void run_operation();
  void run_verification();
  // A failed firmware update starts over while retries are left; true when
  // it did.
  bool retry_flash(const std::string& why);
  void tell(JobState state) {
    if (on_state) on_state(state);
  }
  void judge(OperationKind kind, const Outcome& outcome);
  void finish(bool passed, std::string message);

  Scheduler& scheduler_;
  FleetRequest request_;
  std::string cookie_;
  std::uint32_t page_interval_ms_ = 0;
  DeviceSession session_;
  EepromBackup backup_{session_, *this};
  JobResult result_;
  std::vector<std::string> log_;
  Step step_ = Step::Ready;
  int ping_timeouts_ = 0;
  int retries_left_ = 0;
  std::string written_;  // the completed update's words, ahead of the verification's
  std::uint32_t start_tick_ = 0;
  Scheduler::TaskId deadline_ = 0;
  Scheduler::TaskId next_step_ = 0;
};

}  // namespace tvk
