/*
 * Runs one fleet operation on one device by driving a private ConfTool the way a user would.
 * start() arms an overall deadline, refuses commands whose control is disabled, and runs either an
 * EEPROM backup step or the operation directly. Each time the tool goes idle, check_soon()
 * schedules check() for the next turn. check() judges the result from the error boxes, the log or
 * the IO bit boxes, and either moves from the backup step to the operation or ends the job.
 * finish() runs at most once: it stops the tool's timer and socket, then calls on_finished.
 */
#include "app/fleet/device_job.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/conf_tool_impl.h"
#include "app/core/eeprom_backup.h"
#include "platform/utf8_path.h"

namespace tvk {

namespace {

using B = ControlBoard;

// The command of each operation and the line the tool logs when it is done.
struct OperationCommand {
  ControlId command;
  // The line is looked up as a substring of any log line.
  const char* done_line;  // nullptr: no line; done when the tool is idle without error
};

OperationCommand command_of(FleetOperation operation) {
  switch (operation) {
    case FleetOperation::Config: return {&B::SaveConfig1, nullptr};
    case FleetOperation::Flash: return {&B::FirmwareUpdate1, "Firmware Update completed successfully"};
    case FleetOperation::Backup: return {&B::ReadEEProm1, "save EEPROM completed"};
    case FleetOperation::Restore: return {&B::WriteEEProm1, "restore EEPROM completed"};
    case FleetOperation::Reset: return {&B::DeleteEEProm2, "EEProm sucessfully deleted!"};
    case FleetOperation::Format: return {&B::FormarEEProm1, "EEProm sucessfully deleted!"};
    case FleetOperation::Brand: return {&B::MACAddress1, "Mac Address branded!"};
    case FleetOperation::Ping: return {&B::YOQping1, nullptr};
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite: return {&B::ReadWriteIOPort1, nullptr};
    case FleetOperation::List: break;
  }
  // List maps to no command here, so start() ends it with "nothing to do".
  return {nullptr, nullptr};
}

// The array index is the bit number: CheckBox1 is bit 0 and CheckBox8 is bit 7.
constexpr IoControlId kBitBoxes[8] = {&IoPortsForm::CheckBox1, &IoPortsForm::CheckBox2,
                                      &IoPortsForm::CheckBox3, &IoPortsForm::CheckBox4,
                                      &IoPortsForm::CheckBox5, &IoPortsForm::CheckBox6,
                                      &IoPortsForm::CheckBox7, &IoPortsForm::CheckBox8};

// Only the low byte is printed, so 0x1A5 gives "0xA5" and 5 gives "0x05".
std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

bool has_line_with(const LogPane& log, const std::string& text) {
  return std::any_of(log.lines().begin(), log.lines().end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A line of the log that names what went wrong (the firmware update logs
// its failures instead of showing a box).
bool is_failure_line(const std::string& line) {
  for (const char* word : {"Error", "denied!", "NOT COMPATIBLE", "Timeout"})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

// The options arrive by value so that service_mode can be forced on without touching the caller's
// copy.
DeviceJob::DeviceJob(DatagramTransport& transport, Scheduler& scheduler, const TTVKDevice& device,
                     const FleetRequest& request, ConfToolOptions options, std::string cookie)
    : scheduler_(scheduler), request_(request), cookie_(std::move(cookie)) {
  // Every command the user can name is there: the service commands too.
  options.service_mode = true;
  tool_ = std::make_unique<ConfTool>(transport, scheduler, dialogs_, std::move(options));
  // The form has to exist before take_device() puts the device into it.
  tool_->form_create();
  tool_->take_device(device);
  result_.device = device;
  result_.operation = request.operation;
  tool_->on_idle = [this] { check_soon(); };
  tool_->board().on_change = [this] {
    // Progress is reported only for Flash during the operation step.
    if (request_.operation != FleetOperation::Flash || step_ != Step::Operation || !on_progress) return;
    const ProgressState& bar = tool_->board().ProgressBar1;
    // Repeated positions are dropped, and so are positions while no transfer runs.
    if (bar.position == last_progress_ || !tool_->impl().engine.transfer_running()) return;
    last_progress_ = bar.position;
    on_progress(bar.position, bar.max);
  };
}

// Cancelling the scheduled tasks and clearing the callbacks keeps anything from calling back into
// a destroyed job.
DeviceJob::~DeviceJob() {
  scheduler_.cancel(deadline_);
  scheduler_.cancel(check_task_);
  tool_->on_idle = nullptr;
  tool_->board().on_change = nullptr;
}

void DeviceJob::start() {
  start_tick_ = scheduler_.tick_ms();
  std::uint32_t limit = request_.job_timeout_ms;
  // A ping that gets no answer is sent again and again: three tries.
  const std::uint32_t ping_timeout = tool_->impl().engine.timeout_table[cmd::Ping];
  if (request_.operation == FleetOperation::Ping && ping_timeout != 0)
    limit = std::min(limit, 3 * ping_timeout + 1);
  deadline_ = scheduler_.call_after(limit, [this, limit] {
    deadline_ = 0;
    // The seconds shown are whole, so a limit of 3001 reads "3 s".
    finish(false, "no result within " + std::to_string(limit / 1000) + " s" +
                      (failure_text().empty() ? "" : ": " + failure_text()));
  });
  // What the window would not offer for this device, the command line does
  // not do either (nor save its EEPROM first).
  const OperationCommand op = command_of(request_.operation);
  if (!op.command) return finish(false, "nothing to do");
  // Reads the enabled state of the command's menu item through a pointer to member of the board.
  if (!(tool_->board().*op.command).enabled)
    return finish(false, std::string("not available for this device") +
                             (result_.device.bootloader_mode ? "" : " (not in boot-loader mode)"));
  run(request_.backup_first && is_harmful(request_.operation) ? Step::Backup : Step::Operation);
}

void DeviceJob::run(Step step) {
  step_ = step;
  step_tick_ = scheduler_.tick_ms();
  // Clearing the boxes and the log means succeeded() and failure_text() judge only this step's
  // output.
  dialogs_.boxes.clear();
  tool_->log().clear();
  // A file path is prepared both for the backup step and for the Backup operation itself. The save
  // dialog is then answered with save_path.
  if (step == Step::Backup || request_.operation == FleetOperation::Backup) {
    // A folder that cannot be made fails the save itself.
    std::error_code ignored;
    if (!request_.backup_dir.empty())
      std::filesystem::create_directories(platform::path_from_utf8(request_.backup_dir), ignored);
    const platform::Date date = today();
    result_.backup_file =
        free_backup_path(request_.backup_dir, result_.device.mac, {date.day, date.month, date.year});
    dialogs_.save_path = result_.backup_file;
  }
  if (step == Step::Backup) {
    tool_->command(&B::ReadEEProm1);
  } else {
    start_operation();
  }
  // Checks once anyway in case the tool never becomes busy.
  check_soon();  // a command refused at once never makes the tool busy
}

void DeviceJob::start_operation() {
  const OperationCommand op = command_of(request_.operation);
  ConfTool& t = *tool_;
  switch (request_.operation) {
    case FleetOperation::Config: {
      const ConfigChange& c = request_.config;
      // Each field given is typed into its edit before the save, as a user would.
      if (c.ip) t.edit_changed(&B::Edit2, *c.ip);
      if (c.netmask) t.edit_changed(&B::Edit4, *c.netmask);
      if (c.gateway) t.edit_changed(&B::Edit5, *c.gateway);
      if (c.http_port) t.edit_changed(&B::Edit1, *c.http_port);
      if (c.dhcp) t.check_changed(&B::CheckBox2, *c.dhcp);
      t.command(&B::SaveConfig1);
      return;
    }
    case FleetOperation::Flash:
    case FleetOperation::Restore:
      // Flash and Restore answer the open-file dialog with the request's file, and Brand answers
      // it with the cookie. All three then fall through to op.command.
      dialogs_.open_path = request_.file;
      break;
    case FleetOperation::Brand:
      dialogs_.open_path = cookie_;
      break;
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite: {
      const char* names[] = {"P0", "P1", "P2", "P3"};
      // Masking with 3 keeps the index inside names: port 5 selects "P1".
      t.edit_changed(&IoPortsForm::ComboBox1, names[request_.io_port & 3]);
      for (unsigned bit = 0; bit < 8; ++bit)
        t.check_changed(kBitBoxes[bit], ((request_.io_value >> bit) & 1u) != 0);
      t.command(request_.operation == FleetOperation::IoRead ? &IoPortsForm::Button1 : &IoPortsForm::Button2);
      return;
    }
    default:
      break;
  }
  t.command(op.command);
}

void DeviceJob::check_soon() {
  // Judged on the next turn, outside the handler of the datagram that made
  // the tool idle.
  if (finished_ || check_pending_) return;
  check_pending_ = true;
  // A delay of 0 runs the check on the next turn. check_pending_ keeps it from being queued more
  // than once.
  check_task_ = scheduler_.call_after(0, [this] {
    check_pending_ = false;
    check_task_ = 0;
    check();
  });
}

bool DeviceJob::quiet() const {
  ConfTool::Impl& m = tool_->impl();
  return !tool_->busy() && !m.engine.transfer_running();
}

void DeviceJob::check() {
  // Nothing is judged while the tool is busy or a transfer runs.
  if (finished_ || !quiet()) return;
  const bool error_box = std::any_of(dialogs_.boxes.begin(), dialogs_.boxes.end(),
                                     [](const JobDialogs::Box& b) { return b.icon == BoxIcon::Error; });
  std::string message;
  const bool done = !error_box && succeeded(message);
  if (step_ == Step::Backup) {
    if (!done) {
      result_.backup_file.clear();
      return finish(false, "EEPROM backup failed, " + std::string(operation_name(request_.operation)) +
                               " not done: " + failure_text());
    }
    // A successful backup starts the operation, which clears the log and boxes again.
    return run(Step::Operation);
  }
  if (done) return finish(true, message);
  // A failed Backup operation reports no file.
  if (request_.operation == FleetOperation::Backup) result_.backup_file.clear();
  finish(false, failure_text());
}

bool DeviceJob::succeeded(std::string& message) const {
  const LogPane& log = tool_->log();
  const ControlBoard& board = tool_->board();
  const FleetOperation operation = step_ == Step::Backup ? FleetOperation::Backup : request_.operation;
  const OperationCommand op = command_of(operation);
  if (op.done_line) {
    if (!has_line_with(log, op.done_line)) return false;
    message = op.done_line;
    // For Flash, the message is the last matching log line, cut at its first '\r'.
    if (operation == FleetOperation::Flash)
      for (const std::string& line : log.lines())
        if (line.find(op.done_line) != std::string::npos) message = line.substr(0, line.find('\r'));
    return true;
  }
  switch (operation) {
    case FleetOperation::Config:
      for (const JobDialogs::Box& b : dialogs_.boxes)
        if (b.caption == "Config Saved") {
          message = b.caption;
          return true;
        }
      return false;
    case FleetOperation::Ping:
      // Fails if the log reports a timeout. The time is measured from the start of the step, and
      // success also needs the engine not to be busy.
      if (has_line_with(log, "caused Timeout")) return false;
      message = "answered in " + std::to_string(scheduler_.tick_ms() - step_tick_) + " ms";
      return !tool_->impl().engine.busy();
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite: {
      unsigned value = 0;
      // Builds the value from the bit boxes. Reached only without an error box, so it always
      // counts as success.
      for (unsigned bit = 0; bit < 8; ++bit)
        if ((board.TForm1.*kBitBoxes[bit]).checked) value |= 1u << bit;
      message = "P" + std::to_string(request_.io_port) + " = " + hex_byte(value);
      return true;
    }
    default:
      return false;
  }
}

// Tries sources in order: the first error box's text, the newest log line with a failure word, the
// first box of any kind as "caption: text", the newest non-empty log line, and finally "no
// answer".
std::string DeviceJob::failure_text() const {
  for (const JobDialogs::Box& b : dialogs_.boxes)
    if (b.icon == BoxIcon::Error) return b.text;
  const auto& lines = tool_->log().lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (is_failure_line(*it)) return *it;
  for (const JobDialogs::Box& b : dialogs_.boxes) return b.caption + ": " + b.text;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!it->empty()) return *it;
  return "no answer";
}

void DeviceJob::finish(bool passed, std::string message) {
  if (finished_) return;
  finished_ = true;
  scheduler_.cancel(deadline_);
  deadline_ = 0;
  result_.passed = passed;
  result_.message = std::move(message);
  // The time is measured from start(), so it includes the backup step.
  result_.seconds = static_cast<double>(scheduler_.tick_ms() - start_tick_) / 1000.0;
  // The tool stops here: nothing of this device is waited for any more,
  // and a ping that would be sent again finds no device.
  ConfTool::Impl& m = tool_->impl();
  // Stopping the timer and closing the socket end any retries. Deselecting the list means a ping
  // that is sent again finds no device.
  m.engine.timer1().stop();
  m.engine.close_socket();
  m.board.ListBox1.item_index = -1;
  if (on_finished) on_finished();
}

}  // namespace tvk
