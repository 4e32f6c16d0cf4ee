#include "app/fleet/service_job.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/eeprom_backup.h"
#include "platform/user_files.h"
#include "app/core/profile.h"
#include "app/shell/net_trace.h"
#include "discovery/device_selection.h"
#include "platform/utf8_path.h"

namespace tvk {

namespace {

// A ping that gets no answer is sent again and again: three tries.
constexpr int kPingTries = 3;

std::string hex_byte(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFFu));
  return text;
}

// The network settings as the window's form shows them for the device
// untouched, with the fields the command line gives.
NetConfigForm config_form(const TTVKDevice& device, const ConfigChange& change) {
  const DeviceDetails d = describe_device(device);
  const std::uint8_t flags = tvk_conf_profile().config_flags;
  NetConfigForm f;
  f.ip = change.ip.value_or(d.ip);
  f.mac = d.mac;
  f.netmask = change.netmask.value_or(d.netmask);
  f.gateway = change.gateway.value_or(d.gateway);
  f.port = change.http_port.value_or(d.port);
  f.dhcp = change.dhcp.value_or(d.dhcp) && (flags & device_flag::Dhcp);
  f.http_password = d.http_password && (flags & device_flag::HttpPassword);
  f.ip_acl = d.ip_acl && (flags & device_flag::IpAcl);
  f.serial_debug = d.serial_debug && (flags & device_flag::SerialDebug);
  if (d.has_link) {
    f.auto_negotiation = d.auto_negotiation;
    // The window starts with "10Mbps" ticked; automatic negotiation keeps it.
    f.link_10 = d.auto_negotiation || d.link_10;
    f.link_100 = !d.auto_negotiation && d.link_100;
    f.link_fd = !d.auto_negotiation && d.link_fd;
  }
  return f;
}

// The window's rules, with a more patient firmware transfer: nobody watches
// a batch to start a failed update again by hand, so a page may time out
// ten times in a row (twenty without getting further) before the update
// gives up; --retries then starts it over from its prepare. An EEPROM
// transfer sends a block again after a silence, eight times at most.
SessionRules fleet_rules() {
  SessionRules rules = tvk_conf_profile().operations;
  rules.firmware.resume_limit = 10;
  rules.firmware.stall_limit = 20;
  rules.eeprom_timeout_resends = 8;
  return rules;
}

}  // namespace

const char* job_state_name(JobState state) {
  switch (state) {
    case JobState::Started: return "started";
    case JobState::BackedUp: return "backed-up";
    case JobState::Written: return "written";
    case JobState::Verifying: return "verifying";
    case JobState::Retrying: return "retrying";
    case JobState::Passed: return "passed";
    case JobState::Failed: return "failed";
  }
  return "?";
}

ServiceJob::ServiceJob(DatagramTransport& transport, Scheduler& scheduler, const TTVKDevice& device,
                       const FleetRequest& request, const AppSettings& settings, std::string cookie)
    : scheduler_(scheduler),
      request_(request),
      cookie_(std::move(cookie)),
      page_interval_ms_(settings.flash_page_interval),
      session_(transport, scheduler, *this, fleet_rules()) {
  RequestEngine& engine = session_.engine();
  engine.configure({settings.timeout_table, settings.feature_mask});
  // Every command the user can name is there: the service commands too.
  engine.set_service_mode(true);
  if (request.trace) {
    RequestEngine::Hooks hooks;
    hooks.trace = [this](const char* direction, const std::uint8_t* buffer, int capacity, int length) {
      RequestEngine& e = session_.engine();
      log_.push_back(trace_line(direction, scheduler_.tick_ms(), buffer, capacity, length, e.pending_op()));
    };
    engine.set_hooks(std::move(hooks));
    engine.set_tracing(true);
  }
  session_.select(device);
  result_.device = device;
  result_.operation = request.operation;
  retries_left_ = request.operation == FleetOperation::Flash ? std::max(0, request.rollout.retries) : 0;
}

ServiceJob::~ServiceJob() {
  scheduler_.cancel(deadline_);
  scheduler_.cancel(next_step_);
}

void ServiceJob::start() {
  start_tick_ = scheduler_.tick_ms();
  result_.started = true;
  tell(JobState::Started);
  const std::uint32_t limit = request_.job_timeout_ms;
  deadline_ = scheduler_.call_after(limit, [this, limit] {
    deadline_ = 0;
    finish(false, "no result within " + std::to_string(limit / 1000) + " s");
  });
  const std::optional<OperationKind> kind = operation_kind(request_.operation);
  if (!kind) return finish(false, "nothing to do");
  // What the window would not offer for this device, the command line does
  // not do either (nor save its EEPROM first).
  if (operation_info(*kind).needs_boot_loader && result_.device.bootloader_mode == 0)
    return finish(false, "not available for this device (not in boot-loader mode)");
  if (request_.backup_first && is_harmful(request_.operation))
    run_backup();
  else
    run_operation();
}

void ServiceJob::run_backup() {
  step_ = Step::Backup;
  save_backup();
}

void ServiceJob::save_backup() {
  // A folder that cannot be made fails the save itself.
  std::error_code ignored;
  if (!request_.backup_dir.empty())
    std::filesystem::create_directories(platform::path_from_utf8(request_.backup_dir), ignored);
  const platform::Date date = today();
  backup_.start(request_.backup_dir, {date.day, date.month, date.year}, {});
}

void ServiceJob::run_operation() {
  step_ = Step::Operation;
  switch (request_.operation) {
    case FleetOperation::Config: {
      const NetConfigForm form = config_form(result_.device, request_.config);
      const std::vector<NetConfigProblem> problems = validate_net_config(form);
      if (!problems.empty()) return finish(false, problems.front().message);
      return session_.start_network_config(form);
    }
    case FleetOperation::Flash:
      ++result_.attempts;
      return session_.start_firmware_update(request_.file);
    case FleetOperation::Backup:
      return save_backup();
    case FleetOperation::Restore: {
      const platform::UserFile file = platform::read_file_head(request_.file, kEepromImageSize);
      if (file.state == platform::FileState::missing) return finish(false, "File does not exist");
      if (!file.error.empty()) return finish(false, file.error);
      return session_.start_restore_eeprom(file.bytes, request_.file);
    }
    case FleetOperation::Reset:
      return session_.start_factory_reset();
    case FleetOperation::Format:
      return session_.start_format_eeprom();
    case FleetOperation::Brand: {
      const platform::UserFile cookie = platform::read_file_head(cookie_, 6);
      if (cookie_.empty() || cookie.state == platform::FileState::missing)
        return finish(false, "File '" + cookie_ + "' not found!");
      if (!cookie.error.empty()) return finish(false, cookie.error);
      const std::optional<Mac> new_mac = mac_from_cookie(cookie.bytes);
      if (!new_mac) return finish(false, "File '" + cookie_ + "' holds " + std::to_string(cookie.bytes.size()) +
                                             " bytes, a MAC address 6. Nothing was sent.");
      const platform::Date date = today();
      return session_.start_mac_branding(*new_mac, {date.day, date.month, date.year});
    }
    case FleetOperation::Ping:
      return session_.start_ping();
    case FleetOperation::IoRead:
      return session_.start_read_io_port(request_.io_port);
    case FleetOperation::IoWrite:
      return session_.start_write_io_port(request_.io_port, request_.io_value);
    case FleetOperation::List:
      return finish(false, "nothing to do");
  }
}

void ServiceJob::operation_finished(OperationKind kind, const Outcome& outcome) {
  if (step_ != Step::Backup && step_ != Step::Operation && step_ != Step::Verify) return;
  // The next step starts on a turn of its own, outside the handler of the
  // datagram or expiry that ended this one.
  scheduler_.cancel(next_step_);
  next_step_ = scheduler_.call_after(0, [this, kind, outcome] {
    next_step_ = 0;
    judge(kind, outcome);
  });
}

void ServiceJob::judge(OperationKind kind, const Outcome& outcome) {
  if (step_ == Step::Backup) {
    if (kind != OperationKind::SaveEeprom) return;
    if (!outcome.ok())
      return finish(false, "EEPROM backup failed, " + std::string(operation_name(request_.operation)) +
                               " not done: " + outcome.text);
    result_.backup_file = outcome.file;
    tell(JobState::BackedUp);
    return run_operation();
  }
  if (step_ == Step::Verify) {
    if (kind != OperationKind::VerifyFirmware) return;
    const FirmwareVerification& v = session_.verification();
    result_.verify_result = v.result();
    result_.running = v.running();
    const std::string written = written_ + "; ";
    if (outcome.status == OutcomeStatus::Refused) return finish(true, written + outcome.text);
    result_.verified = outcome.ok();
    if (outcome.ok()) return finish(true, written + outcome.text);
    // The boot loader found the new firmware broken and stayed: the device
    // can take the image again.
    if (v.result() == VerifyResult::ChecksumFailed && retry_flash(outcome.text)) return;
    return finish(false, written + outcome.text);
  }
  if (step_ != Step::Operation) return;
  if (request_.operation == FleetOperation::Ping) {
    if (outcome.status == OutcomeStatus::TimedOut && ++ping_timeouts_ < kPingTries) return;  // sent again
    if (!outcome.ok()) return finish(false, outcome.text + " (" + std::to_string(ping_timeouts_) + " tries)");
    return finish(true, "answered in " + std::to_string(outcome.value.value_or(0)) + " ms");
  }
  if (request_.operation == FleetOperation::Flash && kind == OperationKind::FirmwareUpdate) {
    // An image the device or the tool's checks refused is not tried again.
    if (!outcome.ok() && outcome.status != OutcomeStatus::Refused && retry_flash(outcome.text)) return;
    if (outcome.ok()) {
      tell(JobState::Written);
      written_ = outcome.text;
      if (request_.verify) return run_verification();
    }
  }
  if (!outcome.ok()) return finish(false, outcome.text);
  switch (request_.operation) {
    case FleetOperation::Backup:
      result_.backup_file = outcome.file;
      return finish(true, outcome.text);
    case FleetOperation::IoRead:
    case FleetOperation::IoWrite:
      return finish(true, "P" + std::to_string(request_.io_port) + " = " + hex_byte(outcome.value.value_or(0)));
    default:
      return finish(true, outcome.text);
  }
}

void ServiceJob::run_verification() {
  step_ = Step::Verify;
  tell(JobState::Verifying);
  session_.start_firmware_verification(request_.verify_timeout_ms);
}

bool ServiceJob::retry_flash(const std::string& why) {
  if (retries_left_ <= 0) return false;
  --retries_left_;
  log_.push_back("Firmware update failed (" + why + "); starting again (" +
                 std::to_string(result_.attempts + 1) + " of " +
                 std::to_string(1 + std::max(0, request_.rollout.retries)) + ")");
  tell(JobState::Retrying);
  step_ = Step::Operation;
  ++result_.attempts;
  session_.start_firmware_update(request_.file);
  return true;
}

void ServiceJob::firmware_progress(int position, int max) {
  if (step_ == Step::Operation && on_progress) on_progress(position, max);
}

void ServiceJob::finish(bool passed, std::string message) {
  if (step_ == Step::Done) return;
  step_ = Step::Done;
  scheduler_.cancel(deadline_);
  deadline_ = 0;
  scheduler_.cancel(next_step_);
  next_step_ = 0;
  result_.passed = passed;
  result_.message = std::move(message);
  result_.seconds = static_cast<double>(scheduler_.tick_ms() - start_tick_) / 1000.0;
  // Nothing of this device is waited for any more, and a ping that would be
  // sent again finds no device.
  session_.stop();
  tell(passed ? JobState::Passed : JobState::Failed);
  if (on_finished) on_finished();
}

}  // namespace tvk
