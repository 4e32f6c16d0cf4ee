#pragma once
// The request engine: one pending operation at a time, the operation timer
// Timer1 with its arming rule, the search-progress timer Timer2, the checks
// and dispatch of every received datagram, and the expiry handling.
//
// The engine knows the protocol but not the operations: what a reply or a
// timeout means to an operation is a hook that the operation fills in.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "protocol/command_codes.h"
#include "protocol/datagram_transport.h"
#include "protocol/frame.h"
#include "protocol/operation_timer.h"

namespace tvk {

// A received datagram, held in the zero-padded receive buffer: bytes beyond
// its length read as 0.
struct Datagram {
  const std::uint8_t* bytes;
  int length;
  std::uint8_t at(int i) const { return (i >= 0 && i < kReceiveBufferSize) ? bytes[i] : 0; }
  std::uint8_t version() const { return bytes[3]; }
  std::uint8_t command() const { return bytes[4]; }
  std::uint8_t status() const { return bytes[11]; }
  const std::uint8_t* mac() const { return bytes + 5; }
};

enum class EepromMode : std::uint8_t { Idle = 0, Saving = 1, Restoring = 2 };

// What a reply step tells the engine. Failed stands for an error raised
// while handling the datagram (a file that cannot be written, say): the
// socket is closed and the rest of the handling, menu refresh included, is
// skipped.
enum class StepOutcome { Done, Failed };

inline constexpr std::uint32_t kFeatureUnhandledLog = 1u << 14;
inline constexpr std::uint32_t kFeatureServiceMode = 1u << 15;

class RequestEngine {
 public:
  using ReplyStep = std::function<StepOutcome(const Datagram&)>;
  using TimeoutStep = std::function<void()>;

  struct Hooks {
    std::array<ReplyStep, 16> reply;      // by pending code
    std::array<TimeoutStep, 16> timeout;  // by pending code, after the engine's own action
    std::function<bool(const Datagram&)> device_name;  // command 8; returns handled
    std::function<void()> after_datagram;  // menu refresh after every notification
    std::function<void()> after_expiry;    // menu items and caption after every expiry
    std::function<void()> search_progress; // Timer2 tick
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> error_box;     // caption "ERROR"
    std::function<void(const std::string&)> socket_error;  // platform text of a failed open
    // Trace of one datagram; called only while bit 0 of the trace flags is set.
    std::function<void(const char* direction, const std::uint8_t* buffer, int capacity, int length)>
        trace;
  };

  RequestEngine(DatagramTransport& transport, Scheduler& scheduler);
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  Hooks hooks;

  // ---- state (plain data) ----
  std::uint8_t pending_op = 0;
  Mac selected_mac{};
  std::array<std::uint32_t, 16> timeout_table{};  // index = pending code 1..15
  bool fw_update_active = false;
  EepromMode eeprom_mode = EepromMode::Idle;
  std::uint32_t feature_mask = 0;
  std::uint16_t trace_flags = 0;

  bool service_mode() const { return (feature_mask & kFeatureServiceMode) != 0; }
  bool tracing() const { return (trace_flags & 1u) != 0; }

  OneShotTimer& timer1() { return timer1_; }
  const OneShotTimer& timer1() const { return timer1_; }
  RepeatingTimer& timer2() { return timer2_; }
  Scheduler& scheduler() { return scheduler_; }

  // ---- sending side ----
  // Closes the socket and opens it towards the destination. On failure the
  // platform's text goes to hooks.socket_error and false is returned: the
  // caller stops, sending nothing and arming nothing.
  bool open_socket(const Destination& destination);
  // prepare_socket for a device: the destination rule of the protocol.
  bool prepare_socket(std::uint8_t command, std::uint16_t product_id, const std::string& device_ip);
  void close_socket() { transport_.close(); }
  bool socket_open() const { return transport_.is_open(); }

  // Traces (when on) and sends one datagram; `capacity` is the size of the
  // buffer the datagram was built in, which the trace is given.
  void transmit(std::span<const std::uint8_t> buffer, int length);
  // Records code as pending, transmits and arms Timer1 with the code's timeout.
  void send_request(std::uint8_t code, std::span<const std::uint8_t> buffer, int length);
  void arm_timeout(std::uint8_t code) { timer1_.arm(timeout_table[code & 15]); }

  // ---- receiving side ----
  // The datagram-available handler: one datagram (length < 0: receive error).
  void handle_datagram(const std::uint8_t* bytes, int length);
  // The expiry handler of Timer1.
  void handle_timer1_expiry();

 private:
  bool dispatch(const Datagram& d, bool mac_match, bool& failed);
  void log(const std::string& line) { if (hooks.log) hooks.log(line); }
  void refresh_after_datagram() { if (hooks.after_datagram) hooks.after_datagram(); }

  DatagramTransport& transport_;
  Scheduler& scheduler_;
  OneShotTimer timer1_;
  RepeatingTimer timer2_;
  std::array<std::uint8_t, kReceiveBufferSize> rx_{};
};

}  // namespace tvk
