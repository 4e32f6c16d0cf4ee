#pragma once
// A command-line session over many devices: one search on the shared
// socket's default channel finds the devices, the choice picks some of
// them, and each chosen device gets a job of its own on its own channel;
// all jobs run at once, their replies routed by MAC.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "app/fleet/device_choice.h"
#include "app/fleet/device_job.h"
#include "app/fleet/fleet_request.h"
#include "protocol/datagram_mux.h"
#include "protocol/scheduler.h"

namespace tvk {

class FleetSession {
 public:
  // `search_dialogs` gets the boxes of the search (a socket that cannot be
  // opened); `options` are those of every tool of the session.
  FleetSession(DatagramMux& mux, Scheduler& scheduler, UserDialogs& search_dialogs,
               FleetRequest request, DeviceChoice choice, ConfToolOptions options);
  ~FleetSession();

  // Searches (for `search_ms` when not 0, else the settings' search time),
  // then starts the jobs.
  void start(std::uint32_t search_ms = 0);

  bool finished() const { return finished_; }
  std::function<void()> on_finished;
  std::function<void(const TTVKDevice&, int position, int max)> on_progress;
  // The date in backup names; the system's unless a test fixes it.
  std::function<platform::Date()> today = platform::today;

  ConfTool& search_tool() { return *search_tool_; }
  // What the search found, and which of it was chosen.
  const ChosenDevices& chosen() const { return chosen_; }
  // One per chosen device, in list order, then one failed result per MAC or
  // address the choice named that no device had.
  std::vector<JobResult> results() const;
  // The search's log, then each job's log headed by its device and result
  // ("--- 02:00:00:00:01:11: pass, answered in 3 ms ---"), in list order:
  // what a support bundle of the batch holds as its log.
  std::vector<std::string> log_lines() const;

 private:
  void search_over();
  void job_done();
  void finish();

  DatagramMux& mux_;
  Scheduler& scheduler_;
  FleetRequest request_;
  DeviceChoice choice_;
  ConfToolOptions options_;
  std::unique_ptr<ConfTool> search_tool_;
  std::vector<std::unique_ptr<DeviceJob>> jobs_;
  ChosenDevices chosen_;
  bool searched_ = false;
  bool finished_ = false;
  Scheduler::TaskId pending_ = 0;
};

}  // namespace tvk
