/*
 * Backs the several-devices dialog. Rows are built from a list of found devices, filtered by
 * product and mode, and ticked; the ticked rows that are shown go to a FleetSession, which runs
 * one operation on each. The session's state and progress callbacks update the matching row by
 * MAC. Its end collects the results, frees the session on a later scheduler turn and announces a
 * summary. Every change to a row or to the run calls changed(), and start() refuses while a run or
 * the release of the last session is pending.
 */
#include "app/fleet/service_several_devices.h"

#include <algorithm>
#include <cctype>

#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_report_csv.h"
#include "app/shell/atomic_file.h"

namespace tvk {

// The position in this table is the index the operation field selects in start(); the bool marks
// whether an entry may run, and an empty file kind means no file is asked for.
const std::vector<SeveralDevicesOperation>& several_devices_operations() {
  static const std::vector<SeveralDevicesOperation> operations = {
      {FleetOperation::Flash, "Firmware update", "firmware image", true},
      {FleetOperation::Backup, "Save EEPROM (backup)", "", true},
      {FleetOperation::Restore, "Restore EEPROM", "EEPROM image", true},
      {FleetOperation::Reset, "Reset to factory settings", "", true},
      {FleetOperation::Format, "Format EEPROM", "", true},
      // The network settings of each device from an inventory file: kept
      // for the inventory reader, not offered yet.
      {FleetOperation::Config, "Configuration from an inventory (not yet available)", "inventory", false},
      {FleetOperation::Ping, "Ping", "", true},
  };
  return operations;
}

// Compares the last five characters case-insensitively: "report.JSON" gives Json, and anything
// else, a path shorter than five characters included, gives Csv.
ReportFormat report_format_for(const std::string& path) {
  std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : path;
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".json" ? ReportFormat::Json : ReportFormat::Csv;
}

ServiceSeveralDevices::ServiceSeveralDevices(DatagramMux& mux, Scheduler& scheduler, FleetOptions options)
    : mux_(mux), scheduler_(scheduler), options_(std::move(options)) {}

// Stops the deferred session reset from running after this object is gone.
ServiceSeveralDevices::~ServiceSeveralDevices() { scheduler_.cancel(release_); }

void ServiceSeveralDevices::load(const std::vector<TTVKDevice>& devices) {
  // Ignored during a run, since the rows carry that run's state.
  if (running_) return;
  rows_.clear();
  results_.clear();
  DeviceTable table;
  for (const TTVKDevice& d : devices) {
    // Devices past kMaxListedDevices are dropped, as the table holds no more.
    if (table.device_count >= kMaxListedDevices) break;
    table.records[table.device_count++] = d;
  }
  // Warnings are worked out over the whole table, one list per row, and joined with "; ".
  const auto warnings = device_warnings(table, table.device_count, options_.workstation_subnets);
  for (std::size_t n = 0; n < table.device_count; ++n) {
    SeveralDevicesRow row;
    row.device = table.records[n];
    row.mode = row.device.bootloader_mode ? "boot loader" : "firmware";
    row.versions = "BL " + row.device.bl_version_text + ", FW " + row.device.fw_version_text;
    for (const std::string& w : warnings[n]) row.warnings += (row.warnings.empty() ? "" : "; ") + w;
    rows_.push_back(std::move(row));
  }
  apply_filters();
}

// Each product id once, in order of first appearance.
std::vector<std::uint16_t> ServiceSeveralDevices::products() const {
  std::vector<std::uint16_t> ids;
  for (const SeveralDevicesRow& row : rows_)
    if (std::find(ids.begin(), ids.end(), row.device.product_id) == ids.end()) ids.push_back(row.device.product_id);
  return ids;
}

void ServiceSeveralDevices::set_product_filter(std::optional<std::uint16_t> product) {
  product_filter_ = product;
  apply_filters();
}

void ServiceSeveralDevices::set_mode_filter(ModeFilter mode) {
  mode_filter_ = mode;
  apply_filters();
}

void ServiceSeveralDevices::apply_filters() {
  for (SeveralDevicesRow& row : rows_) {
    const bool boot = row.device.bootloader_mode != 0;
    // Any shows every mode; BootLoader shows only rows whose bootloader_mode is nonzero, and the
    // other filter only rows where it is zero.
    const bool mode_ok = mode_filter_ == ModeFilter::Any || (mode_filter_ == ModeFilter::BootLoader) == boot;
    row.shown = mode_ok && (!product_filter_ || *product_filter_ == row.device.product_id);
  }
  changed();
}

void ServiceSeveralDevices::set_checked(std::size_t row, bool checked) {
  if (row >= rows_.size() || running_) return;
  rows_[row].checked = checked;
  changed();
}

void ServiceSeveralDevices::check_shown(bool checked) {
  if (running_) return;
  for (SeveralDevicesRow& row : rows_)
    if (row.shown) row.checked = checked;
  changed();
}

// Only rows both ticked and shown count, matching what start() runs: a ticked row that a filter
// hides is left out.
std::size_t ServiceSeveralDevices::checked_count() const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const SeveralDevicesRow& r) { return r.checked && r.shown; }));
}

std::string ServiceSeveralDevices::start() {
  if (running_) return "A run is under way.";
  // session_ is still set until the deferred reset from run_over() has run.
  if (session_) return "The last run is still being closed; try again.";
  const auto& operations = several_devices_operations();
  if (operation >= operations.size()) return "Choose an operation.";
  const SeveralDevicesOperation& op = operations[operation];
  if (!op.available) return std::string(op.label) + ": not available in this version.";
  if (checked_count() == 0) return "Tick the devices to service.";
  // An empty file_kind means the operation needs no file.
  if (*op.file_kind && file.empty()) return std::string("Choose the ") + op.file_kind + ".";

  FleetRequest request;
  request.operation = op.operation;
  request.file = file;
  // With no folder given, backups go to the current directory.
  request.backup_dir = backup_folder.empty() ? "." : backup_folder;
  request.backup_first = backup_first;
  request.verify = verify;
  request.rollout = rollout;
  request.rollout.journal.clear();

  std::vector<TTVKDevice> devices;
  results_.clear();
  stop_reason_.clear();
  for (SeveralDevicesRow& row : rows_) {
    // in_run fixes the run's set at start, so filter changes made later do not change which rows
    // the callbacks update.
    row.in_run = row.checked && row.shown;
    row.position = row.max = 0;
    row.passed.reset();
    row.result = row.in_run ? "waiting" : "";
    if (row.in_run) devices.push_back(row.device);
  }
  run_operation_ = op.operation;
  session_ = std::make_unique<FleetSession>(mux_, scheduler_, std::move(request), DeviceChoice{}, options_);
  session_->today = [this] { return today(); };
  session_->on_state = [this](const JobResult& result, JobState state) { job_state(result, state); };
  session_->on_progress = [this](const TTVKDevice& device, int position, int max) {
    // Progress for a device outside the run is dropped.
    if (SeveralDevicesRow* row = row_of(device.mac)) {
      row->position = position;
      row->max = max;
      changed();
    }
  };
  session_->on_finished = [this] { run_over(); };
  running_ = true;
  cancelling_ = false;
  announce("Servicing " + std::to_string(devices.size()) + (devices.size() == 1 ? " device" : " devices") + ": " +
           op.label);
  session_->start_on(std::move(devices));
  changed();
  return "";
}

void ServiceSeveralDevices::cancel() {
  // A second cancel while one is under way does nothing.
  if (!running_ || cancelling_) return;
  cancelling_ = true;
  announce("Cancelling: no further device is started; running devices finish their step.");
  session_->cancel();
  changed();
}

// Matches by MAC among in-run rows only; null when there is none.
SeveralDevicesRow* ServiceSeveralDevices::row_of(const Mac& mac) {
  for (SeveralDevicesRow& row : rows_)
    if (row.in_run && row.device.mac == mac) return &row;
  return nullptr;
}

void ServiceSeveralDevices::job_state(const JobResult& result, JobState state) {
  SeveralDevicesRow* row = row_of(result.device.mac);
  if (!row) return;
  switch (state) {
    case JobState::Started:
      row->result = "started";
      break;
    case JobState::BackedUp:
      row->result = "EEPROM saved to " + result.backup_file;
      break;
    case JobState::Written:
      row->result = "written";
      row->position = row->max;  // the session sets its gauge back at the end
      break;
    case JobState::Verifying:
      row->result = "verifying";
      break;
    case JobState::Retrying:
      row->result = "starting again";
      break;
    case JobState::Passed:
    case JobState::Failed:
      row->passed = state == JobState::Passed;
      row->result = (state == JobState::Passed ? "passed: " : "FAILED: ") + result.message;
      if (!result.backup_file.empty()) row->result += " (backup " + result.backup_file + ")";
      announce(row->device.mac_text + " " + row->result);
      break;
  }
  changed();
}

void ServiceSeveralDevices::run_over() {
  // results() can hold devices the run never started; their rows get a word here, while rows
  // already set by a Passed or Failed state are left as they are.
  results_ = session_->results();
  stop_reason_ = session_->stop_reason();
  // Devices the run did not start get their row's word too.
  for (const JobResult& r : results_) {
    SeveralDevicesRow* row = row_of(r.device.mac);
    if (!row || row->passed) continue;
    row->passed = r.passed;
    row->result = (r.passed ? "passed: " : "FAILED: ") + r.message;
  }
  running_ = false;
  cancelling_ = false;
  // The session goes on a turn of its own (this is its handler), and with
  // it the devices' channels: their replies reach the window's tool again.
  scheduler_.cancel(release_);
  release_ = scheduler_.call_after(0, [this] {
    release_ = 0;
    session_.reset();
  });
  announce(summary());
  changed();
  if (on_finished) on_finished();
}

int ServiceSeveralDevices::done_count() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const SeveralDevicesRow& r) { return r.in_run && r.passed; }));
}

int ServiceSeveralDevices::run_count() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const SeveralDevicesRow& r) { return r.in_run; }));
}

std::string ServiceSeveralDevices::summary() const {
  const int total = run_count();
  if (total == 0) return "";
  int passed = 0, failed = 0;
  for (const SeveralDevicesRow& r : rows_) {
    // Rows still waiting have no passed value and count in neither total.
    if (!r.in_run || !r.passed) continue;
    (*r.passed ? passed : failed) += 1;
  }
  const std::string devices = total == 1 ? " device" : " devices";
  // Example: during a run of 5 devices with 2 passed and 1 failed, this gives "Servicing 5
  // devices: 3 done, 2 passed, 1 failed".
  if (running_)
    return std::string(cancelling_ ? "Cancelling: " : "Servicing ") + std::to_string(total) + devices + ": " +
           std::to_string(passed + failed) + " done, " + std::to_string(passed) + " passed, " +
           std::to_string(failed) + " failed";
  // After the run, 3 passed and 1 failed of 4 gives "3 of 4 devices passed, 1 failed".
  std::string text = std::to_string(passed) + " of " + std::to_string(total) + devices + " passed";
  if (failed) text += ", " + std::to_string(failed) + " failed";
  if (!stop_reason_.empty()) text += "; the others not started: " + stop_reason_;
  return text;
}

std::string ServiceSeveralDevices::save_report(const std::string& path, ReportFormat format) const {
  // results_ is filled only by run_over() and cleared by start() and load(), so a report exists
  // only after a run has ended.
  if (results_.empty()) return "No run to report yet.";
  const std::string text =
      format == ReportFormat::Json ? report_json(results_, operation_name(run_operation_)) : report_csv(results_);
  return write_file_atomically(path, text);
}

}  // namespace tvk
