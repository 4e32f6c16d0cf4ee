#pragma once
// "Service Several Devices..." without its window: the devices the window's
// search listed as rows to tick, filtered by product and mode; the
// operation with its file, the EEPROM backup before harmful steps and the
// rollout controls; the run, one service job per ticked device on the
// shared socket (a FleetSession started on these devices, no search of its
// own), with a result per row; and the report, as CSV or the command line's
// JSON. The Qt dialog only shows this model and forwards the user's actions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fleet/fleet_session.h"

namespace tvk {

// Which devices the mode filter shows.
enum class ModeFilter { Any, BootLoader, Firmware };

// One operation the dialog offers.
struct SeveralDevicesOperation {
  FleetOperation operation;
  const char* label;  // as the dialog names it
  // The file it needs: a firmware image, an EEPROM image; "" for none.
  const char* file_kind;
  // False: a place kept for an operation not offered yet; it cannot start.
  bool available;
};

// The operations in the dialog's order: firmware update, EEPROM backup,
// restore, reset to factory settings, format, configuration from an
// inventory (not offered yet), ping.
const std::vector<SeveralDevicesOperation>& several_devices_operations();

struct SeveralDevicesRow {
  TTVKDevice device;
  std::string mode;      // "boot loader" or "firmware"
  std::string versions;  // "BL v2.7, FW v2.4"
  std::string warnings;  // the list's warnings, joined with "; "
  bool checked = false;
  bool shown = true;  // passes the filters
  // The run: whether the row is part of the last run, the firmware pages
  // written, and what became of it ("waiting", "verifying", "passed: ...",
  // "FAILED: ...").
  bool in_run = false;
  int position = 0;
  int max = 0;
  std::string result;
  std::optional<bool> passed;  // once the row's job has ended
};

enum class ReportFormat { Csv, Json };
// JSON for a name ending in ".json" (any letter case), else CSV.
ReportFormat report_format_for(const std::string& path);

class ServiceSeveralDevices {
 public:
  ServiceSeveralDevices(DatagramMux& mux, Scheduler& scheduler, FleetOptions options = {});
  ~ServiceSeveralDevices();
  ServiceSeveralDevices(const ServiceSeveralDevices&) = delete;
  ServiceSeveralDevices& operator=(const ServiceSeveralDevices&) = delete;

  // The devices the window's search listed, none ticked; the results of an
  // earlier run are gone. Ignored while a run is under way.
  void load(const std::vector<TTVKDevice>& devices);
  const std::vector<SeveralDevicesRow>& rows() const { return rows_; }
  // The products among the devices, in list order, each once.
  std::vector<std::uint16_t> products() const;

  // Filters: a product (none: every product) and the mode. A hidden row is
  // not serviced even when ticked.
  void set_product_filter(std::optional<std::uint16_t> product);
  void set_mode_filter(ModeFilter mode);
  void set_checked(std::size_t row, bool checked);
  // Ticks or clears every shown row.
  void check_shown(bool checked);
  // The rows a start would service: ticked and shown.
  std::size_t checked_count() const;

  // What a start runs. `file` is the firmware or EEPROM image; backups of
  // harmful steps go to `backup_folder` unless `backup_first` is off.
  std::size_t operation = 0;  // index into several_devices_operations()
  std::string file;
  std::string backup_folder = ".";
  bool backup_first = true;
  bool verify = true;  // a flashed device is started and searched for
  RolloutControls rollout{};

  // Starts the run on the ticked, shown rows, in list order. Returns why it
  // cannot start ("" when it started).
  std::string start();
  // No further device is started; running jobs finish their step.
  void cancel();
  bool running() const { return running_; }
  bool cancelling() const { return cancelling_; }
  // Whether a run has ended and its report can be saved.
  bool has_report() const { return !results_.empty(); }

  // The state of the run in one sentence: "Servicing 20 devices: 3 done, 3
  // passed, 0 failed", "20 of 20 devices passed", ...; "" before a run.
  std::string summary() const;
  // The devices of the run that have ended, and how many are in it.
  int done_count() const;
  int run_count() const;

  // The last run's report; returns "" or what went wrong.
  std::string save_report(const std::string& path, ReportFormat format) const;
  const std::vector<JobResult>& results() const { return results_; }

  // Something in the rows or the run changed.
  std::function<void()> on_change;
  // A row's result or the run's end, as text for a screen reader.
  std::function<void(const std::string& text)> on_announce;
  // The run has ended (its results are in the rows).
  std::function<void()> on_finished;
  // The date in backup names; the system's unless a test fixes it.
  std::function<platform::Date()> today = platform::today;

 private:
  SeveralDevicesRow* row_of(const Mac& mac);
  void apply_filters();
  void job_state(const JobResult& result, JobState state);
  void run_over();
  void changed() {
    if (on_change) on_change();
  }
  void announce(const std::string& text) {
    if (on_announce) on_announce(text);
  }

  DatagramMux& mux_;
  Scheduler& scheduler_;
  FleetOptions options_;
  std::vector<SeveralDevicesRow> rows_;
  std::optional<std::uint16_t> product_filter_;
  ModeFilter mode_filter_ = ModeFilter::Any;
  std::unique_ptr<FleetSession> session_;
  FleetOperation run_operation_ = FleetOperation::List;
  std::vector<JobResult> results_;
  std::string stop_reason_;  // why the last run left devices out
  bool running_ = false;
  bool cancelling_ = false;
  Scheduler::TaskId release_ = 0;
};

}  // namespace tvk
