#pragma once
// The request engine: one pending operation at a time, the operation timer
// Timer1 with its arming rule, the search-progress timer Timer2, the checks
// and dispatch of every received datagram, and the expiry handling.
//
// The engine knows the protocol but not the operations: the operation that
// sent the pending request (an Operation) decides what its reply and its
// timeout mean. The engine keeps the rules of the one pending code: a new
// request replaces the pending one, replies are matched by pending code,
// command byte and (for most codes) the selected device's MAC, and the
// table below says which replies stop the timer and clear the code.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/datagram.h"
#include "protocol/datagram_transport.h"
#include "protocol/frame.h"
#include "protocol/operation.h"
#include "protocol/operation_timer.h"

namespace tvk {

inline constexpr std::uint32_t kFeatureUnhandledLog = 1u << 14;
inline constexpr std::uint32_t kFeatureServiceMode = 1u << 15;

// What differs between the programs in how the engine takes datagrams and
// where it sends them. Fixed for the engine's life.
struct EngineRules {
  // The protocol versions whose datagrams are taken.
  std::uint8_t lowest_version = 2;
  std::uint8_t highest_version = 4;
  // Every request goes to the broadcast address, whatever the device.
  bool broadcast_only = false;
  // A datagram with a bad checksum is logged as "Checksum Error!".
  bool log_checksum_errors = true;
  // An IO-port reply is taken only with the pending code as its command (a
  // read's reply for a read); otherwise either IO command answers either.
  bool io_reply_by_pending_code = false;
};

// What the settings file sets once at start-up.
struct EngineSettings {
  std::array<std::uint32_t, 16> timeouts{};  // index = pending code 1..15
  std::uint32_t feature_mask = 0;
};

class RequestEngine {
 public:
  // What the engine reports upwards.
  struct Hooks {
    std::function<bool(const Datagram&)> device_name;  // command 8; returns handled
    std::function<void()> after_datagram;  // menu refresh after every notification
    std::function<void()> after_expiry;    // menu items and caption after every expiry
    std::function<void()> search_progress; // Timer2 tick
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> socket_error;  // platform text of a failed open
    // Trace of one datagram; called only while bit 0 of the trace flags is set.
    std::function<void(const char* direction, const std::uint8_t* buffer, int capacity, int length)>
        trace;
  };

  RequestEngine(DatagramTransport& transport, Scheduler& scheduler, EngineRules rules = {});
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // ---- configuration ----
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
  const EngineRules& rules() const { return rules_; }
  void configure(const EngineSettings& settings) { settings_ = settings; }
  void set_service_mode(bool on);
  void set_feature_mask(std::uint32_t mask) { settings_.feature_mask = mask; }
  // The datagram trace (bit 0 of the trace flags).
  void set_tracing(bool on) { tracing_ = on; }

  std::uint32_t timeout_of(Command code) const { return settings_.timeouts[code & 15]; }
  std::uint32_t feature_mask() const { return settings_.feature_mask; }
  bool service_mode() const { return (settings_.feature_mask & kFeatureServiceMode) != 0; }
  bool tracing() const { return tracing_; }

  // ---- state ----
  Command pending_op() const { return pending_op_; }
  // The operation that owns the pending code (nullptr when none sent yet).
  Operation* current_operation() const { return current_; }
  // Whether EEPROM read/write replies are taken: the current operation's.
  EepromMode eeprom_mode() const { return current_ ? current_->eeprom_mode() : EepromMode::Idle; }
  // The operation timer runs: an operation waits for its reply.
  bool busy() const { return timer1_.running(); }
  // A firmware transfer is in progress (asked of every registered operation).
  bool transfer_running() const;

  // The device replies are matched against; the selection sets it.
  const Mac& selected_mac() const { return selected_mac_; }
  void set_selected_mac(const Mac& mac) { selected_mac_ = mac; }
  // Selecting a device gives up the wait of a format that has no deadline;
  // true when the engine then waits for nothing.
  bool select_device(const Mac& mac);

  // Operations that may hold state across requests register once.
  void register_operation(Operation& operation) { registered_.push_back(&operation); }

  // The operation timer, to look at; operations move it through the verbs
  // below.
  const OneShotTimer& timer1() const { return timer1_; }
  RepeatingTimer& timer2() { return timer2_; }
  Scheduler& scheduler() { return scheduler_; }

  // ---- waiting ----
  // Waits `ms` for the pending code's answer (0: for ever), replacing any
  // earlier deadline.
  void wait(std::uint32_t ms) { timer1_.arm(ms); }
  // Waits for the code's answer with its timeout from the table.
  void arm_timeout(Command code) { timer1_.arm(timeout_of(code)); }
  // A datagram that answers nothing stopped the wait: waits again until
  // the deadline the request got when it went out at `sent_tick`.
  void keep_deadline(Command code, std::uint32_t sent_tick);
  // Nothing is waited for any more.
  void stop_waiting() { timer1_.stop(); }
  // Ends whatever is pending: no deadline, the socket closed, no code.
  void abandon();

  // ---- sending side ----
  // Closes the socket and opens it towards the destination. On failure the
  // platform's text goes to hooks.socket_error and false is returned: the
  // caller stops, sending nothing and arming nothing.
  bool open_socket(const Destination& destination);
  // The platform's text of the last socket that could not be opened.
  const std::string& last_socket_error() const { return last_socket_error_; }
  // prepare_socket for a device: the destination rule of the protocol.
  bool prepare_socket(Command command, std::uint16_t product_id, const std::string& device_ip);
  void close_socket() { transport_.close(); }
  bool socket_open() const { return transport_.is_open(); }

  // Traces (when on) and sends one datagram; `capacity` is the size of the
  // buffer the datagram was built in, which the trace is given.
  void transmit(std::span<const std::uint8_t> buffer, int length);
  // Makes `operation` the owner of `code`: replies and the expiry for that
  // code go to it from now on. Replaces whatever was pending.
  void begin(Operation& operation, Command code);
  // begin(), then transmits and arms Timer1 with the code's timeout.
  void send_request(Operation& operation, Command code, std::span<const std::uint8_t> buffer,
                    int length);

  // ---- receiving side ----
  // Where the datagram being handled came from (valid while it is handled).
  DatagramTransport::Arrival arrival() const { return transport_.current_arrival(); }
  // The datagram-available handler: one datagram (length < 0: receive error).
  void handle_datagram(const std::uint8_t* bytes, int length);
  // The expiry handler of Timer1.
  void handle_timer1_expiry();

 private:
  bool dispatch(const Datagram& d, bool mac_match, bool& failed);
  void log(const std::string& line) { if (hooks_.log) hooks_.log(line); }
  void refresh_after_datagram() { if (hooks_.after_datagram) hooks_.after_datagram(); }

  Hooks hooks_;
  const EngineRules rules_;
  EngineSettings settings_;
  bool tracing_ = false;
  Command pending_op_ = cmd::None;
  Operation* current_ = nullptr;
  std::string last_socket_error_;
  Mac selected_mac_{};
  std::vector<Operation*> registered_;

  DatagramTransport& transport_;
  Scheduler& scheduler_;
  OneShotTimer timer1_;
  RepeatingTimer timer2_;
  std::array<std::uint8_t, kReceiveBufferSize> rx_{};
};

}  // namespace tvk
