#pragma once
// One 8-bit IO port of the selected device's controller: read it (command
// 6), write it (command 7), and the three network-chip commands built on
// port writes: "OFF", "ON" and the output walk "Toggle 8x".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

inline constexpr std::uint8_t kIoPortCount = 4;  // P0 to P3

// One port write: which port, which value (bit 0 = pin 0).
struct IoWrite {
  std::uint8_t port = 0;
  std::uint8_t value = 0;
  bool operator==(const IoWrite&) const = default;
};

// The output walk: each value has exactly one bit cleared; step n of
// "Toggle 8x" uses entry n-1.
inline constexpr std::array<IoWrite, 8> toggle_steps{{
    {3, 0xF7},  // P3.3
    {3, 0xEF},  // P3.4
    {3, 0xDF},  // P3.5
    {1, 0xDF},  // P1.5
    {1, 0xBF},  // P1.6
    {1, 0x7F},  // P1.7
    {1, 0xFE},  // P1.0
    {1, 0xFD},  // P1.1
}};

// How a program drives the ports; the defaults are TVK_Conf's.
struct IoPortRules {
  // Every port write puts its "write_io port(..) value(..)" line in the log.
  // Without it, "Toggle 8x" logs only the line of its step.
  bool log_writes = true;
  // "OFF" and "ON" pick port and value by the controller family (Atmel:
  // port 3, Freescale: port 0, other products: nothing). Without it they
  // always write port 3 with 0xFF and 0xEF.
  bool chip_switch_by_family = true;
  // "Toggle 8x" walks the outputs of Atmel controllers only and refuses
  // every other product with a log line.
  bool toggle_atmel_only = true;
  // A reply is taken only with the request's own command (a read's reply
  // for a read); otherwise either IO command answers either.
  bool reply_by_pending_code = false;
};

// The requests: 13 bytes (port at 11) and 14 bytes (port at 11, value at
// 12), in the device's protocol version and to its MAC.
int encode_read_io_port(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint8_t port);
int encode_write_io_port(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint8_t port,
                         std::uint8_t value);

// "write_io port(3) value(EF)"
std::string write_io_line(std::uint8_t port, std::uint8_t value);

// The write that "OFF" (on = false) or "ON" (on = true) makes for a product;
// nullopt for a product the rules leave alone.
std::optional<IoWrite> network_chip_write(std::uint16_t product_id, bool on, const IoPortRules& rules);

// Where the value a device reports for a port goes: the eight bit boxes.
class IoPortEvents {
 public:
  virtual ~IoPortEvents() = default;
  virtual void port_value_received(std::uint8_t value) = 0;
};

class IoPortAccess final : public Operation {
 public:
  IoPortAccess(RequestEngine& engine, UserReport& report, IoPortEvents& events)
      : engine_(engine), report_(report), events_(events) {}

  IoPortRules rules;

  // read_io_port and write_io_port for one device. False when nothing was
  // sent (the socket could not be opened; the platform's text is shown).
  bool read_io_port(const TTVKDevice& device, std::uint8_t port);
  bool write_io_port(const TTVKDevice& device, std::uint8_t port, std::uint8_t value);

  // "OFF" (on = false) and "ON" (on = true).
  void switch_network_chip(const TTVKDevice& device, bool on);

  // "Toggle 8x": does nothing outside service mode.
  void toggle_8x(const TTVKDevice& device);
  // The step the next "Toggle 8x" uses, 1 to 8.
  int toggle_step() const { return toggle_step_; }

  ReplyRule reply_rule(Command pending) const override {
    ReplyRule rule = ReplyRule::answer_ends(pending);
    if (!rules.reply_by_pending_code) rule.also = pending == cmd::ReadIoPort ? cmd::WriteIoPort : cmd::ReadIoPort;
    return rule;
  }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  UserReport& report_;
  IoPortEvents& events_;
  int toggle_step_ = 1;
  // The code of the last request sent: the expiry clears the pending code
  // before the timeout step, which still has to tell a read from a write.
  std::uint8_t last_code_ = cmd::ReadIoPort;
};

}  // namespace tvk
