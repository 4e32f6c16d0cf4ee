/*
 * Runs one pending request at a time for whichever Operation last called begin(). Sending stores
 * the code and its owner, transmits, and arms timer1_. Each received datagram is frame-checked
 * before dispatch() passes it to the owner according to the owner's ReplyRule. Datagram handling
 * and timer1_ expiry each end in a hook so the caller can refresh.
 */
#include "protocol/request_engine.h"

#include <algorithm>
#include <cstring>

namespace tvk {

RequestEngine::RequestEngine(DatagramTransport& transport, Scheduler& scheduler, EngineRules rules)
    : rules_(rules), transport_(transport), scheduler_(scheduler), timer1_(scheduler), timer2_(scheduler, 500) {
  // The receive handler and both timer callbacks capture this, which is why the engine cannot be
  // copied.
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
  // An interval of 0 waits for ever, so selecting a device drops that wait. A finite deadline
  // keeps running and makes the call return false.
  if (timer1_.running() && timer1_.interval() == 0) timer1_.stop();  // an unanswered format
  selected_mac_ = mac;
  return !timer1_.running();
}

void RequestEngine::keep_deadline(Command code, std::uint32_t sent_tick) {
  const std::uint32_t timeout = timeout_of(code);
  // Unsigned subtraction survives the wrap: with sent_tick 4294967290 and tick 10, waited is 16.
  // With a timeout of 500, waited 200 arms 300, and waited 600 arms 1.
  const std::uint32_t waited = scheduler_.tick_ms() - sent_tick;  // wraps safely
  // An interval of 0 would never expire: at least 1 ms. A timeout of 0
  // (never) stays 0.
  timer1_.arm(timeout == 0 ? 0 : waited < timeout ? timeout - waited : 1);
}

void RequestEngine::abandon() {
  timer1_.stop();
  transport_.close();
  // With no code and no owner, dispatch() takes no late reply.
  pending_op_ = cmd::None;
  current_ = nullptr;
}

bool RequestEngine::open_socket(const Destination& destination) {
  transport_.close();
  std::string error;
  if (transport_.open(destination, error)) return true;
  // Kept even without a hook, so last_socket_error() can report it.
  last_socket_error_ = error;
  if (hooks_.socket_error) hooks_.socket_error(error);
  return false;
}

bool RequestEngine::prepare_socket(Command command, std::uint16_t product_id,
                                   const std::string& device_ip) {
  // The product id and device address are ignored here.
  if (rules_.broadcast_only) return open_socket(Destination{true, {}});
  return open_socket(choose_destination(command, product_id, device_ip));
}

void RequestEngine::transmit(std::span<const std::uint8_t> buffer, int length) {
  // A negative length sends nothing, and a length past the buffer is cut to its size.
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
  // A transport receive error (length -1) or an impossible size only refreshes the menus.
  if (length < 0 || length > kReceiveBufferSize || (length > 0 && bytes == nullptr)) {
    refresh_after_datagram();
    return;
  }
  // Zeroing leaves no bytes of a longer earlier datagram past length.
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
  // A failed step closes the socket and skips the device-name fallback and the refresh.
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
  // With nothing pending the datagram counts as unhandled, so a device-name reply can still reach
  // its hook.
  if (pending_op_ == cmd::None || current_ == nullptr) return false;
  const ReplyRule rule = current_->reply_rule(pending_op_);
  const std::uint8_t command = d.command();

  bool taken = false;
  switch (rule.from) {
    case ReplyRule::From::Nobody:
      return false;
    // True even for other commands, so nothing is logged as unhandled during a search. The timer
    // keeps running and the code stays set.
    case ReplyRule::From::Anyone:
      // A search owns every checked datagram; only search replies are decoded.
      if (command == rule.command || (rule.also != cmd::None && command == rule.also))
        failed = current_->on_reply(d) == StepOutcome::Failed;
      return true;
    case ReplyRule::From::SelectedDevice:
      taken = mac_match && (command == rule.command || (rule.also != cmd::None && command == rule.also));
      break;
    case ReplyRule::From::AnyDevice:
      taken = command == rule.command;
      break;
  }
  if (!taken) return false;

  // The timer is stopped and the code cleared before on_reply, so on_reply may re-arm or begin a
  // new code without that being undone.
  if (rule.stops_wait) timer1_.stop();
  if (rule.clears_pending) pending_op_ = cmd::None;
  failed = current_->on_reply(d) == StepOutcome::Failed;
  return true;
}

void RequestEngine::handle_timer1_expiry() {
  timer2_.stop();
  timer1_.stop();
  // expiry_ends closes the socket and clears the code before on_timeout; current_ stays set either
  // way.
  if (pending_op_ != cmd::None && current_ != nullptr) {
    if (current_->reply_rule(pending_op_).expiry_ends) {
      transport_.close();
      pending_op_ = cmd::None;
    }
    current_->on_timeout();
  }
  if (hooks_.after_expiry) hooks_.after_expiry();
}

}  // namespace tvk
