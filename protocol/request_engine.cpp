#include "protocol/request_engine.h"

#include <algorithm>
#include <cstring>

namespace tvk {

namespace {

// Who may answer a pending operation.
enum class Match {
  Nothing,          // 0, 8, 11: no operation to answer
  AnyDatagram,      // search: every checked datagram belongs to it
  MacAndCommand,    // the selected device, with the operation's command
  MacAndIoCommand,  // the selected device, with command 6 or 7
  EepromRead,       // command 13 from any device while idle or saving
  EepromWrite,      // command 14 from any device while restoring
};

enum class TimerEffect { Unchanged, Stop, StopWhenIdle, StepDecides };

struct DispatchRow {
  Match match;
  TimerEffect timer;
  bool clears_pending;  // pending_op becomes 0 before the reply step
};

constexpr std::array<DispatchRow, 16> kDispatch{{
    /* 0  */ {Match::Nothing, TimerEffect::Unchanged, false},
    /* 1  */ {Match::AnyDatagram, TimerEffect::Unchanged, false},
    /* 2  */ {Match::MacAndCommand, TimerEffect::Stop, true},
    /* 3  */ {Match::MacAndCommand, TimerEffect::Stop, true},
    /* 4  */ {Match::MacAndCommand, TimerEffect::Stop, true},
    /* 5  */ {Match::MacAndCommand, TimerEffect::Stop, true},
    /* 6  */ {Match::MacAndIoCommand, TimerEffect::Stop, true},
    /* 7  */ {Match::MacAndIoCommand, TimerEffect::Stop, true},
    /* 8  */ {Match::Nothing, TimerEffect::Unchanged, false},
    /* 9  */ {Match::MacAndCommand, TimerEffect::Stop, false},
    /* 10 */ {Match::MacAndCommand, TimerEffect::Stop, false},
    /* 11 */ {Match::Nothing, TimerEffect::Unchanged, false},
    /* 12 */ {Match::MacAndCommand, TimerEffect::Stop, true},
    /* 13 */ {Match::EepromRead, TimerEffect::StopWhenIdle, false},
    /* 14 */ {Match::EepromWrite, TimerEffect::StepDecides, false},
    /* 15 */ {Match::MacAndCommand, TimerEffect::Stop, false},
}};

// What an expiry does before the operation's own timeout step: whether the
// socket is closed and the code cleared. The messages are the operations'.
constexpr std::array<bool, 16> kExpiryCloses{{
    /* 0  */ false,
    /* 1  */ true,   // search end
    /* 2  */ true,
    /* 3  */ true,
    /* 4  */ false,  // the page transfer resumes or gives up itself
    /* 5  */ true,
    /* 6  */ true,
    /* 7  */ true,
    /* 8  */ false,
    /* 9  */ true,   // the ping then resends
    /* 10 */ true,
    /* 11 */ false,
    /* 12 */ false,  // a format has no timeout
    /* 13 */ true,
    /* 14 */ true,
    /* 15 */ false,
}};

}  // namespace

RequestEngine::RequestEngine(DatagramTransport& transport, Scheduler& scheduler, EngineRules rules)
    : rules_(rules), transport_(transport), scheduler_(scheduler), timer1_(scheduler), timer2_(scheduler, 500) {
  transport_.set_receive_handler(
      [this](const std::uint8_t* bytes, int length) { handle_datagram(bytes, length); });
  timer1_.set_on_expiry([this] { handle_timer1_expiry(); });
  timer2_.set_on_tick([this] {
    if (hooks_.search_progress) hooks_.search_progress();
  });
}

void RequestEngine::set_service_mode(bool on) {
  if (on)
    settings_.feature_mask |= kFeatureServiceMode;
  else
    settings_.feature_mask &= ~kFeatureServiceMode;
}

bool RequestEngine::select_device(const Mac& mac) {
  if (timer1_.running() && timer1_.interval() == 0) timer1_.stop();  // an unanswered format
  selected_mac_ = mac;
  return !timer1_.running();
}

void RequestEngine::keep_deadline(Command code, std::uint32_t sent_tick) {
  const std::uint32_t timeout = timeout_of(code);
  const std::uint32_t waited = scheduler_.tick_ms() - sent_tick;  // wraps safely
  // An interval of 0 would never expire: at least 1 ms. A timeout of 0
  // (never) stays 0.
  timer1_.arm(timeout == 0 ? 0 : waited < timeout ? timeout - waited : 1);
}

void RequestEngine::abandon() {
  timer1_.stop();
  transport_.close();
  pending_op_ = cmd::None;
  current_ = nullptr;
}

bool RequestEngine::open_socket(const Destination& destination) {
  transport_.close();
  std::string error;
  if (transport_.open(destination, error)) return true;
  last_socket_error_ = error;
  if (hooks_.socket_error) hooks_.socket_error(error);
  return false;
}

bool RequestEngine::prepare_socket(Command command, std::uint16_t product_id,
                                   const std::string& device_ip) {
  if (rules_.broadcast_only) return open_socket(Destination{true, {}});
  return open_socket(choose_destination(command, product_id, device_ip));
}

void RequestEngine::transmit(std::span<const std::uint8_t> buffer, int length) {
  length = std::clamp(length, 0, static_cast<int>(buffer.size()));
  if (tracing() && hooks_.trace)
    hooks_.trace("TX", buffer.data(), static_cast<int>(buffer.size()), length);
  transport_.send(buffer.first(static_cast<std::size_t>(length)));
}

bool RequestEngine::transfer_running() const {
  for (const Operation* op : registered_)
    if (op->transfer_running()) return true;
  return false;
}

void RequestEngine::begin(Operation& operation, Command code) {
  pending_op_ = code;
  current_ = &operation;
}

void RequestEngine::send_request(Operation& operation, Command code,
                                 std::span<const std::uint8_t> buffer, int length) {
  begin(operation, code);
  transmit(buffer, length);
  arm_timeout(code);
}

void RequestEngine::handle_datagram(const std::uint8_t* bytes, int length) {
  if (length < 0 || length > kReceiveBufferSize || (length > 0 && bytes == nullptr)) {
    refresh_after_datagram();
    return;
  }
  std::fill(rx_.begin(), rx_.end(), std::uint8_t{0});
  if (length > 0) std::memcpy(rx_.data(), bytes, static_cast<std::size_t>(length));

  if (tracing() && hooks_.trace) hooks_.trace("RX", rx_.data(), kTraceBufferSize, length);

  switch (check_received_frame(rx_.data(), length, rules_.lowest_version, rules_.highest_version)) {
    case FrameCheck::BadMagicOrVersion:
      refresh_after_datagram();
      return;
    case FrameCheck::ChecksumError:
      if (rules_.log_checksum_errors) log("Checksum Error!");
      refresh_after_datagram();
      return;
    case FrameCheck::Ok:
      break;
  }

  const Datagram d{rx_.data(), length};
  const bool mac_match = std::equal(selected_mac_.begin(), selected_mac_.end(), d.mac());

  bool failed = false;
  bool handled = dispatch(d, mac_match, failed);
  if (failed) {
    transport_.close();
    return;
  }
  if (!handled && d.command() == cmd::DeviceName && hooks_.device_name)
    handled = hooks_.device_name(d);
  if (!handled && (settings_.feature_mask & kFeatureUnhandledLog) != 0)
    log("unhandled Datagramm " + std::to_string(d.command()) + "...");
  refresh_after_datagram();
}

bool RequestEngine::dispatch(const Datagram& d, bool mac_match, bool& failed) {
  const std::uint8_t code = pending_op_;
  if (code > 15 || current_ == nullptr) return false;
  const DispatchRow& row = kDispatch[code];
  const std::uint8_t command = d.command();

  bool taken = false;
  switch (row.match) {
    case Match::Nothing:
      return false;
    case Match::AnyDatagram:
      // A search owns every checked datagram; only search replies are decoded.
      if (command == cmd::Search) failed = current_->on_reply(d) == StepOutcome::Failed;
      return true;
    case Match::MacAndCommand:
      taken = mac_match && command == code;
      break;
    case Match::MacAndIoCommand:
      taken = mac_match && (rules_.io_reply_by_pending_code
                                ? command == code
                                : command == cmd::ReadIoPort || command == cmd::WriteIoPort);
      break;
    case Match::EepromRead:
      taken = command == cmd::EepromRead &&
              (eeprom_mode() == EepromMode::Idle || eeprom_mode() == EepromMode::Saving);
      break;
    case Match::EepromWrite:
      taken = command == cmd::EepromWrite && eeprom_mode() == EepromMode::Restoring;
      break;
  }
  if (!taken) return false;

  if (row.timer == TimerEffect::Stop ||
      (row.timer == TimerEffect::StopWhenIdle && eeprom_mode() == EepromMode::Idle))
    timer1_.stop();
  if (row.clears_pending) pending_op_ = cmd::None;
  failed = current_->on_reply(d) == StepOutcome::Failed;
  return true;
}

void RequestEngine::handle_timer1_expiry() {
  timer2_.stop();
  timer1_.stop();
  const std::uint8_t code = pending_op_;
  if (code <= 15) {
    if (kExpiryCloses[code]) {
      transport_.close();
      pending_op_ = cmd::None;
    }
    if (code != 0 && current_) current_->on_timeout();
  }
  if (hooks_.after_expiry) hooks_.after_expiry();
}

}  // namespace tvk
