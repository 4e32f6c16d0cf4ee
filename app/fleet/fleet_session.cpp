/*
 * Runs one batch from start to end. It searches on the mux's default channel, picks the chosen
 * devices, and may plan an inventory. Then it makes one ServiceJob per device on that device's own
 * channel and starts the jobs in waves, with canaries first and a failure limit. The journal
 * records every job state and supplies devices finished or written by an earlier run. results()
 * puts jobs, skipped or earlier devices and not-found names together. start() or start_on() begins
 * the session, and on_finished always fires on a later scheduler turn.
 */
#include "app/fleet/fleet_session.h"

#include "operations/firmware_verification.h"
#include "platform/user_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tvk {

// Settings come from the given file, or the defaults when no path is given.
FleetSession::FleetSession(DatagramMux& mux, Scheduler& scheduler, FleetRequest request,
                           DeviceChoice choice, FleetOptions options)
    : mux_(mux),
      scheduler_(scheduler),
      request_(std::move(request)),
      choice_(std::move(choice)),
      options_(std::move(options)),
      settings_(options_.settings_path.empty() ? AppSettings{} : load_settings(options_.settings_path)) {}

// Both pending callbacks capture this, so they are cancelled before the session goes away.
FleetSession::~FleetSession() {
  scheduler_.cancel(pending_);
  scheduler_.cancel(more_);
  // The jobs go first, then the channels they talked through.
  jobs_.clear();
  for (const TTVKDevice& device : chosen_.devices) mux_.release_device_channel(device.mac);
}

// A search time of 0 means the idle time from the settings.
void FleetSession::start(std::uint32_t search_ms) {
  search_ = std::make_unique<SearchSession>(
      mux_.default_channel(), scheduler_, EngineSettings{settings_.timeout_table, settings_.feature_mask},
      search_ms != 0 ? search_ms : settings_.search_idle_ms, settings_.follow_up_pause_ms, request_.trace);
  search_->on_finished = [this](const SearchOutcome& outcome) { search_over(outcome); };
  search_->start();
}

namespace {

// Where the choice names the device: its place among the MACs, else among
// the addresses behind them (the command line keeps the two apart, so
// MACs come first); devices named by neither (a product, --all) keep list
// order behind them.
std::size_t named_position(const DeviceChoice& choice, const TTVKDevice& device) {
  // E.g. with MACs [A, B] and IPs [x]: device B gets 1, a device at x whose MAC is not named gets
  // 2, and any other device gets SIZE_MAX.
  const auto mac = std::find(choice.macs.begin(), choice.macs.end(), device.mac);
  const auto ip = std::find(choice.ips.begin(), choice.ips.end(), device.ip_text);
  std::size_t position = SIZE_MAX;
  if (mac != choice.macs.end()) position = static_cast<std::size_t>(mac - choice.macs.begin());
  if (mac == choice.macs.end() && ip != choice.ips.end())
    position = choice.macs.size() + static_cast<std::size_t>(ip - choice.ips.begin());
  return position;
}

}  // namespace

void FleetSession::search_over(const SearchOutcome& outcome) {
  // Without a socket nothing was searched; the error is kept for the report.
  if (!outcome.searched) {
    end_ = FleetEnd::NoSocket;
    socket_error_ = outcome.socket_error;
    return finish();
  }
  // A list with no choice lists every device found.
  if (choice_.empty() && request_.operation == FleetOperation::List) choice_.all = true;
  chosen_ = choose_devices(search_->devices(), choice_);
  // List ends once devices are chosen; no job runs.
  if (request_.operation == FleetOperation::List) return finish();
  if (request_.inventory) {
    const DeviceTable& table = search_->devices();
    // The plan is made against every found device, not just the chosen ones; device_count bounds
    // the span.
    plan_ = plan_inventory(request_.inventory->inventory,
                           std::span<const TTVKDevice>(table.records.data(), table.device_count),
                           request_.inventory->strict);
    if (on_plan) on_plan(*plan_);
    // A plan that may not send ends as Refused; one that may send but is a dry run ends as DryRun.
    // Neither starts jobs.
    if (!plan_->may_send() || request_.inventory->dry_run) {
      end_ = plan_->may_send() ? FleetEnd::DryRun : FleetEnd::Refused;
      return finish();
    }
  }
  start_jobs();
}

// There is no search here, so search_ stays null and start_jobs builds its device table from the
// given devices.
void FleetSession::start_on(std::vector<TTVKDevice> devices) {
  chosen_ = {};
  chosen_.devices = std::move(devices);
  if (request_.operation == FleetOperation::List) return finish();
  start_jobs();
}

// Running jobs carry on; only new starts stop. With none running, the session ends now; otherwise
// start_more ends it when the last job is done.
void FleetSession::cancel() {
  if (finished_) return;
  stop_starting("cancelled");
  if (running_ == 0 && !jobs_.empty()) finish();
}

void FleetSession::start_jobs() {
  const bool rollout = changes_devices(request_.operation);
  // The journal is used only for commands that change devices and only when a path is given. If it
  // cannot be opened, the run ends with its error text.
  if (rollout && !request_.rollout.journal.empty()) {
    const std::string error = journal_.open(request_.rollout.journal, command_key(request_));
    if (!error.empty()) {
      end_ = FleetEnd::NoJournal;
      socket_error_ = error;
      return finish();
    }
  }
  // Cookies go to the chosen devices in list order, whatever the rollout's.
  std::vector<std::pair<TTVKDevice, std::string>> order;
  // Cookies are paired by list index before sorting; devices beyond the last cookie get an empty
  // one.
  for (std::size_t i = 0; i < chosen_.devices.size(); ++i)
    order.emplace_back(chosen_.devices[i], i < request_.cookies.size() ? request_.cookies[i] : std::string());
  // A stable sort puts named devices first in the order they were named, and keeps list order
  // among the rest.
  std::stable_sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    return named_position(choice_, a.first) < named_position(choice_, b.first);
  });

  // A device whose image an earlier run wrote, stopped before its
  // verification ended, and that now answers in firmware mode: what it
  // runs is the verification.
  // (A batch started on given devices has no search: its devices are the found ones.)
  std::unique_ptr<DeviceTable> given;
  // Given devices beyond kMaxListedDevices are left out of this table.
  if (!search_) {
    given = std::make_unique<DeviceTable>();
    for (const TTVKDevice& d : chosen_.devices)
      if (given->device_count < kMaxListedDevices) given->records[given->device_count++] = d;
  }
  const DeviceTable& found = search_ ? search_->devices() : *given;
  // Every found device is checked, not only chosen ones, because a device running new firmware may
  // no longer match the choice.
  for (int i = 0; i < found.device_count; ++i) {
    const TTVKDevice& device = found.records[static_cast<std::size_t>(i)];
    // Only a flash qualifies, only for a device in firmware mode (bootloader_mode 0) that the
    // journal shows as written but not verified.
    if (request_.operation != FleetOperation::Flash || device.bootloader_mode != 0 ||
        !journal_.written_unverified(device.mac_text))
      continue;
    earlier_.push_back(judge_came_back(device));
    // The judgement goes into the journal as a final state, so a later run sees the device as
    // finished.
    journal_.record(earlier_.back(), earlier_.back().passed ? JobState::Passed : JobState::Failed);
  }
  for (const auto& entry : order) {
    // (Named apart: a lambda below takes the device, and C++20 lambdas may
    // not capture structured bindings on every compiler we build with.)
    const TTVKDevice& device = entry.first;
    const std::string& cookie = entry.second;
    // A device judged just above gets no job.
    const bool judged = std::any_of(earlier_.begin(), earlier_.end(),
                                    [&](const JobResult& r) { return r.device.mac_text == device.mac_text; });
    if (judged) continue;
    // A device the journal finished for this command is reported as passed from its entry, without
    // a job.
    if (const JournalEntry* done = journal_.finished_earlier(device.mac_text)) {
      JobResult result;
      result.device = device;
      result.operation = request_.operation;
      result.passed = true;
      result.earlier = true;
      result.message = "done in an earlier run: " + done->message;
      result.verified = done->verified;
      result.running = done->running;
      result.backup_file = done->backup_file;
      earlier_.push_back(std::move(result));
      continue;
    }
    // Each job gets its own copy of the request, so a planned change can replace its config.
    FleetRequest job_request = request_;
    if (plan_) {
      // Each device its own row's change; a row that changes nothing sends nothing.
      const auto planned = std::find_if(plan_->devices.begin(), plan_->devices.end(),
                                        [&](const DevicePlan& p) { return p.device.mac == device.mac; });
      // A chosen device with no planned change is reported as passed with "no change", and nothing
      // is sent.
      if (planned == plan_->devices.end()) {
        JobResult result;
        result.device = device;
        result.operation = request_.operation;
        result.passed = true;
        result.message = "no change";
        earlier_.push_back(std::move(result));
        continue;
      }
      job_request.config = planned->change;
    }
    // Each chosen device claims its replies from now on.
    auto job = std::make_unique<ServiceJob>(mux_.device_channel(device.mac), scheduler_, device, job_request,
                                            settings_, cookie);
    job->today = today;
    // The index is the job's place in jobs_. jobs_ is only appended to until destruction, so the
    // index and the raw pointer below stay valid.
    const std::size_t index = jobs_.size();
    job->on_finished = [this, index] { job_done(index); };
    ServiceJob* raw = job.get();
    job->on_state = [this, raw](JobState state) {
      journal_.record(raw->result(), state);
      if (on_state) on_state(raw->result(), state);
    };
    if (on_progress)
      job->on_progress = [this, device](int position, int max) { on_progress(device, position, max); };
    jobs_.push_back(std::move(job));
  }
  // Devices the journal finished that this search did not choose (a flashed
  // device now runs its firmware, so "--product" no longer picks it).
  for (const JournalEntry& done : journal_.finished()) {
    const bool chosen = std::any_of(chosen_.devices.begin(), chosen_.devices.end(),
                                    [&](const TTVKDevice& d) { return d.mac_text == done.mac_text; });
    if (chosen) continue;
    JobResult result;
    result.operation = request_.operation;
    result.device.mac_text = done.mac_text;
    if (auto mac = parse_mac(done.mac_text)) result.device.mac = *mac;
    result.device.ip_text = done.ip_text;
    result.passed = true;
    result.earlier = true;
    result.message = "done in an earlier run: " + done.message;
    result.verified = done.verified;
    result.running = done.running;
    result.backup_file = done.backup_file;
    earlier_.push_back(std::move(result));
  }
  // With nothing to run, the session ends with only earlier and skipped results.
  if (jobs_.empty()) return finish();
  // Canaries are clamped to between 0 and the job count, and are 0 when the command does not
  // change devices; e.g. canary 9 with 3 jobs gives 3.
  canaries_left_ = rollout ? std::min(std::max(0, request_.rollout.canary), static_cast<int>(jobs_.size())) : 0;
  start_more();
}

// Compares the device's running version with the firmware id that expected_firmware reads from the
// head of the image file. When no id can be read, the device passes. E.g. an image for product
// 0x12 v2.7 matches a device with product_id 0x0112 running 2.7, because only the low byte of the
// product is compared.
JobResult FleetSession::judge_came_back(const TTVKDevice& device) const {
  JobResult result;
  result.device = device;
  result.operation = request_.operation;
  result.earlier = true;
  result.running = device.fw_version_text;
  const FirmwareFamily family = firmware_family(device.product_id);
  const platform::UserFile image = platform::read_file_head(request_.file, kLargestFirmwareFile);
  const ExpectedFirmware expected =
      expected_firmware(family, image.bytes, static_cast<std::uint32_t>(image.bytes.size()));
  const bool same = !expected.id || ((device.product_id & 0xFF) == expected.id->product &&
                                     device.fw_version_major == expected.id->major &&
                                     device.fw_version_minor == expected.id->minor);
  result.passed = same;
  result.verified = same;
  result.message = same ? "Firmware verified: the device runs " + device.fw_version_text +
                              " (written in an earlier run)"
                        : "Firmware verification failed: written in an earlier run, the device runs " +
                              device.fw_version_text;
  return result;
}

void FleetSession::start_more() {
  // The wave size applies only to commands that change devices and only when above 0; otherwise
  // every job may run at once.
  const int wave = changes_devices(request_.operation) && request_.rollout.wave > 0 ? request_.rollout.wave
                                                                                    : static_cast<int>(jobs_.size());
  // While canaries run, they run alone.
  const int limit = canaries_left_ > 0 ? std::min(wave, canaries_left_) : wave;
  const std::size_t canary_end = static_cast<std::size_t>(std::max(0, request_.rollout.canary));
  while (!stopped_ && next_job_ < jobs_.size() && running_ < limit) {
    // Jobs past the canary range wait until every canary has finished; with canary 2, jobs 0 and 1
    // start, and the loop stops at job 2.
    if (canaries_left_ > 0 && next_job_ >= canary_end) break;
    ++running_;
    jobs_[next_job_++]->start();
  }
  // Nothing running at this point means every job is done, or starting has stopped with nothing
  // left running, so the batch ends.
  if (running_ == 0) finish();
}

void FleetSession::job_done(std::size_t index) {
  --running_;
  const bool failed = !jobs_[index]->result().passed;
  if (failed) ++failures_;
  // Jobs start in index order, so the first canary-count jobs are the canaries.
  const bool canary = changes_devices(request_.operation) &&
                      index < static_cast<std::size_t>(std::max(0, request_.rollout.canary));
  if (canary) {
    --canaries_left_;
    if (failed) stop_starting("a canary device failed");
  }
  const int max_failures = request_.rollout.max_failures;
  // E.g. with --max-failures 3, the third failure stops starts with "3 devices failed
  // (--max-failures 3)".
  if (changes_devices(request_.operation) && max_failures > 0 && failures_ >= max_failures)
    stop_starting(std::to_string(failures_) + (failures_ == 1 ? " device" : " devices") +
                  " failed (--max-failures " + std::to_string(max_failures) + ")");
  // Later jobs start on a turn of their own, outside the finished job's
  // handler.
  scheduler_.cancel(more_);
  // A pending call is cancelled first, so only one start_more is ever queued.
  more_ = scheduler_.call_after(0, [this] {
    more_ = 0;
    // The session may have finished since the call was queued, e.g. after cancel().
    if (!finished_) start_more();
  });
}

void FleetSession::stop_starting(std::string reason) {
  // The first reason is the one kept.
  if (stopped_) return;
  stopped_ = true;
  stop_reason_ = std::move(reason);
}

void FleetSession::finish() {
  // finish() can be reached from several paths, but on_finished is queued once.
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
  for (const auto& job : jobs_) {
    JobResult result = job->result();
    // A job never started reports why: the stop reason, or "stopped" when none was given.
    if (!result.started) result.message = "not started: " + (stop_reason_.empty() ? std::string("stopped") : stop_reason_);
    results.push_back(std::move(result));
  }
  // Order of results: jobs, then earlier and skipped devices, then names that were not found.
  results.insert(results.end(), earlier_.begin(), earlier_.end());
  for (const std::string& name : chosen_.not_found) {
    JobResult missing;
    missing.operation = request_.operation;
    missing.found = false;
    // A name that parses as a MAC fills the MAC fields; anything else is taken as an IP address.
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
  // The search log comes first, then each job's log under a header line with its result.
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
