#include "app/fleet/fleet_session.h"

#include <algorithm>

namespace tvk {

FleetSession::FleetSession(DatagramMux& mux, Scheduler& scheduler, FleetRequest request,
                           DeviceChoice choice, FleetOptions options)
    : mux_(mux),
      scheduler_(scheduler),
      request_(std::move(request)),
      choice_(std::move(choice)),
      options_(std::move(options)),
      settings_(options_.settings_path.empty() ? AppSettings{} : load_settings(options_.settings_path)) {}

FleetSession::~FleetSession() {
  scheduler_.cancel(pending_);
  // The jobs go first, then the channels they talked through.
  jobs_.clear();
  for (const TTVKDevice& device : chosen_.devices) mux_.release_device_channel(device.mac);
}

void FleetSession::start(std::uint32_t search_ms) {
  search_ = std::make_unique<SearchSession>(
      mux_.default_channel(), scheduler_, EngineSettings{settings_.timeout_table, settings_.feature_mask},
      search_ms != 0 ? search_ms : settings_.search_idle_ms, settings_.follow_up_pause_ms, request_.trace);
  search_->on_finished = [this](const SearchOutcome& outcome) { search_over(outcome); };
  search_->start();
}

void FleetSession::search_over(const SearchOutcome& outcome) {
  if (!outcome.searched) {
    end_ = FleetEnd::NoSocket;
    socket_error_ = outcome.socket_error;
    return finish();
  }
  if (choice_.empty() && request_.operation == FleetOperation::List) choice_.all = true;
  chosen_ = choose_devices(search_->devices(), choice_);
  if (request_.operation == FleetOperation::List || chosen_.devices.empty()) return finish();

  // Each chosen device claims its replies from now on.
  for (std::size_t i = 0; i < chosen_.devices.size(); ++i) {
    const TTVKDevice& device = chosen_.devices[i];
    const std::string cookie = i < request_.cookies.size() ? request_.cookies[i] : std::string();
    auto job = std::make_unique<ServiceJob>(mux_.device_channel(device.mac), scheduler_, device, request_,
                                            settings_, cookie);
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
  // Reported on a turn of its own: the last job may still be on the stack.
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
  std::vector<std::string> lines;
  if (search_) lines = search_->log_lines();
  for (const auto& job : jobs_) {
    const JobResult& r = job->result();
    lines.push_back("--- " + r.device.mac_text + ": " + (r.passed ? "pass" : "FAIL") + ", " + r.message + " ---");
    const auto& job_lines = job->log_lines();
    lines.insert(lines.end(), job_lines.begin(), job_lines.end());
  }
  return lines;
}

}  // namespace tvk
