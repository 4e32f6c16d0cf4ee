#pragma once
// One device's part of a batch: a whole tool of its own (ConfTool) on its
// own transport, given the device another tool's search found, runs the
// requested operation through the same commands the window would, the
// EEPROM saved first when the step is harmful, and tells from what the tool
// reports (its log lines and message boxes) whether the device passed.

#include <functional>
#include <memory>
#include <string>

#include "app/core/conf_tool.h"
#include "app/fleet/fleet_request.h"
#include "app/fleet/job_dialogs.h"
#include "discovery/tvk_udp.h"
#include "platform/today.h"
#include "protocol/datagram_transport.h"
#include "protocol/scheduler.h"

namespace tvk {

struct JobResult {
  TTVKDevice device;  // as the search found it
  bool found = true;  // false: a MAC or address the choice named that no device had
  FleetOperation operation = FleetOperation::List;
  bool passed = false;
  std::string message;      // the tool's own words: its completion line or its error
  std::string backup_file;  // the EEPROM saved before the step, or ""
  double seconds = 0;
};

class DeviceJob {
 public:
  DeviceJob(DatagramTransport& transport, Scheduler& scheduler, const TTVKDevice& device,
            const FleetRequest& request, ConfToolOptions options, std::string cookie = {});
  ~DeviceJob();
  DeviceJob(const DeviceJob&) = delete;
  DeviceJob& operator=(const DeviceJob&) = delete;

  void start();
  bool finished() const { return finished_; }
  const JobResult& result() const { return result_; }
  ConfTool& tool() { return *tool_; }

  std::function<void()> on_finished;
  // The firmware update's page progress.
  std::function<void(int position, int max)> on_progress;
  // The date in the backup's name; the system's unless a test fixes it.
  std::function<platform::Date()> today = platform::today;

 private:
  enum class Step { Backup, Operation };

  void run(Step step);
  void start_operation();
  void check_soon();
  void check();
  void finish(bool passed, std::string message);
  bool quiet() const;
  bool succeeded(std::string& message) const;
  std::string failure_text() const;

  Scheduler& scheduler_;
  FleetRequest request_;
  std::string cookie_;
  JobDialogs dialogs_;
  std::unique_ptr<ConfTool> tool_;
  JobResult result_;
  Step step_ = Step::Operation;
  bool finished_ = false;
  bool check_pending_ = false;
  std::uint32_t start_tick_ = 0;
  std::uint32_t step_tick_ = 0;
  int last_progress_ = -1;
  Scheduler::TaskId deadline_ = 0;
  Scheduler::TaskId check_task_ = 0;
};

}  // namespace tvk
