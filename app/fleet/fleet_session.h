#pragma once
// A command-line session over many devices: one search on the shared
// socket's default channel finds the devices, the choice picks some of
// them, and each chosen device gets a service job of its own on its own
// channel, their replies routed by MAC. The rollout controls decide how
// many jobs run at once and when no more are started; the devices are
// taken in the order the choice names them, else in list order.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fleet/device_choice.h"
#include "app/fleet/fleet_request.h"
#include "app/fleet/inventory.h"
#include "app/fleet/rollout_journal.h"
#include "app/fleet/search_session.h"
#include "app/fleet/service_job.h"
#include "app/shell/app_settings.h"
#include "discovery/device_warnings.h"
#include "protocol/datagram_mux.h"
#include "protocol/scheduler.h"

namespace tvk {

struct FleetOptions {
  std::string settings_path;  // the settings file to read; empty: the defaults
  // The workstation's IPv4 subnets, for the list's warnings.
  std::vector<Ipv4Subnet> workstation_subnets;
};

// How a batch ended as a whole.
enum class FleetEnd {
  Serviced,  // the search ran; every chosen device has its result
  NoSocket,  // the tool's port could not be opened: nothing was searched
  NoJournal, // the journal could not be read or written: nothing was started
  Refused,   // the inventory's plan was refused: nothing was sent
  DryRun,    // the inventory's plan was made and shown: nothing was sent
};

class FleetSession {
 public:
  FleetSession(DatagramMux& mux, Scheduler& scheduler, FleetRequest request, DeviceChoice choice,
               FleetOptions options = {});
  ~FleetSession();

  // Searches (for `search_ms` when not 0, else the settings' search time),
  // then starts the jobs.
  void start(std::uint32_t search_ms = 0);
  // Starts the jobs on these devices, in this order, without a search: the
  // devices another search found (the window's list).
  void start_on(std::vector<TTVKDevice> devices);
  // No further device is started; the jobs already running finish their
  // step (an update stopped halfway would leave its device without
  // firmware), then the batch ends. The devices not started fail with
  // "not started: cancelled".
  void cancel();

  bool finished() const { return finished_; }
  std::function<void()> on_finished;
  std::function<void(const TTVKDevice&, int position, int max)> on_progress;
  // The inventory's plan, once made and before anything is sent.
  std::function<void(const InventoryPlan&)> on_plan;
  // Every step of every device's job.
  std::function<void(const JobResult&, JobState)> on_state;
  // The date in backup names; the system's unless a test fixes it.
  std::function<platform::Date()> today = platform::today;

  FleetEnd end() const { return end_; }
  // The platform's words when the socket could not be opened, or why the
  // journal could not be used.
  const std::string& socket_error() const { return socket_error_; }
  // Why devices were left out, when the rollout stopped early ("" else).
  const std::string& stop_reason() const { return stop_reason_; }
  // The plan of "config --from FILE", once the search is over.
  const std::optional<InventoryPlan>& inventory_plan() const { return plan_; }
  // What the search found, and which of it was chosen.
  const ChosenDevices& chosen() const { return chosen_; }
  // One per chosen device, in rollout order (devices the rollout did not
  // start fail with why), then the devices an earlier run of the journal
  // finished that this search did not choose, then one failed result per
  // MAC or address the choice named that no device had.
  std::vector<JobResult> results() const;
  // The search's log, then each job's log headed by its device and result
  // ("--- 02:00:00:00:01:11: pass, answered in 3 ms ---"), in list order:
  // what a support bundle of the batch holds as its log.
  std::vector<std::string> log_lines() const;

 private:
  void search_over(const SearchOutcome& outcome);
  // A device an earlier run wrote and did not verify, found in firmware
  // mode now: verified when it runs the image's product and version.
  JobResult judge_came_back(const TTVKDevice& device) const;
  // Makes a job per chosen device and starts the first ones.
  void start_jobs();
  // Starts jobs while the rollout allows it.
  void start_more();
  void job_done(std::size_t index);
  void stop_starting(std::string reason);
  void finish();

  DatagramMux& mux_;
  Scheduler& scheduler_;
  FleetRequest request_;
  DeviceChoice choice_;
  FleetOptions options_;
  AppSettings settings_;
  std::unique_ptr<SearchSession> search_;
  std::vector<std::unique_ptr<ServiceJob>> jobs_;  // in rollout order
  // Settled without a job: finished by an earlier run (the journal), or a
  // device whose inventory row changes nothing.
  std::vector<JobResult> earlier_;
  RolloutJournal journal_;
  std::optional<InventoryPlan> plan_;
  std::size_t next_job_ = 0;
  int running_ = 0;
  int failures_ = 0;
  int canaries_left_ = 0;  // canary jobs not yet finished
  bool stopped_ = false;
  std::string stop_reason_;
  ChosenDevices chosen_;
  FleetEnd end_ = FleetEnd::Serviced;
  std::string socket_error_;
  bool finished_ = false;
  Scheduler::TaskId pending_ = 0;
  Scheduler::TaskId more_ = 0;
};

}  // namespace tvk
