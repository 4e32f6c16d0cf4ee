#include "app/fleet/fleet_session.h"

#include <algorithm>

#include "app/core/conf_tool_impl.h"

namespace tvk {

FleetSession::FleetSession(DatagramMux& mux, Scheduler& scheduler, UserDialogs& search_dialogs,
                           FleetRequest request, DeviceChoice choice, ConfToolOptions options)
    : mux_(mux),
      scheduler_(scheduler),
      request_(std::move(request)),
      choice_(std::move(choice)),
      options_(std::move(options)),
      search_tool_(std::make_unique<ConfTool>(mux.default_channel(), scheduler, search_dialogs, options_)) {
  search_tool_->form_create();
}

FleetSession::~FleetSession() {
  scheduler_.cancel(pending_);
  search_tool_->on_idle = nullptr;
  // The tools go first, then the channels they talked through.
  jobs_.clear();
  for (const TTVKDevice& device : chosen_.devices) mux_.release_device_channel(device.mac);
}

void FleetSession::start(std::uint32_t search_ms) {
  if (search_ms != 0) search_tool_->impl().search.search_idle_ms = search_ms;
  // The search, its name queries and their replies are over when the tool
  // is idle for the first time.
  search_tool_->on_idle = [this] {
    if (searched_) return;
    searched_ = true;
    pending_ = scheduler_.call_after(0, [this] {
      pending_ = 0;
      search_over();
    });
  };
  search_tool_->command(&ControlBoard::AllDevices1);
}

void FleetSession::search_over() {
  ConfTool::Impl& search = search_tool_->impl();
  if (choice_.empty() && request_.operation == FleetOperation::List) choice_.all = true;
  chosen_ = choose_devices(search.table, choice_);
  if (request_.operation == FleetOperation::List || chosen_.devices.empty()) return finish();

  // Each chosen device claims its replies from now on.
  for (std::size_t i = 0; i < chosen_.devices.size(); ++i) {
    const TTVKDevice& device = chosen_.devices[i];
    const std::string cookie = i < request_.cookies.size() ? request_.cookies[i] : std::string();
    auto job = std::make_unique<DeviceJob>(mux_.device_channel(device.mac), scheduler_, device, request_,
                                           options_, cookie);
    job->today = today;
    job->on_finished = [this] { job_done(); };
    if (on_progress)
      job->on_progress = [this, device](int position, int max) { on_progress(device, position, max); };
    jobs_.push_back(std::move(job));
  }
  for (auto& job : jobs_) job->start();
}

void FleetSession::job_done() {
  if (std::all_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->finished(); }))
    finish();
}

void FleetSession::finish() {
  if (finished_) return;
  finished_ = true;
  // Reported on a turn of its own: the last job's tool may still be on the stack.
  pending_ = scheduler_.call_after(0, [this] {
    pending_ = 0;
    if (on_finished) on_finished();
  });
}

std::vector<JobResult> FleetSession::results() const {
  std::vector<JobResult> results;
  for (const auto& job : jobs_) results.push_back(job->result());
  for (const std::string& name : chosen_.not_found) {
    JobResult missing;
    missing.operation = request_.operation;
    missing.found = false;
    if (auto mac = parse_mac(name)) {
      missing.device.mac = *mac;
      missing.device.mac_text = format_mac(*mac);
    } else {
      missing.device.ip_text = name;
    }
    missing.message = "no such device found";
    results.push_back(std::move(missing));
  }
  return results;
}

std::vector<std::string> FleetSession::log_lines() const {
  std::vector<std::string> lines = search_tool_->log().lines();
  for (const auto& job : jobs_) {
    const JobResult& r = job->result();
    lines.push_back("--- " + r.device.mac_text + ": " + (r.passed ? "pass" : "FAIL") + ", " + r.message + " ---");
    const auto& job_lines = job->tool().log().lines();
    lines.insert(lines.end(), job_lines.begin(), job_lines.end());
  }
  return lines;
}

}  // namespace tvk
