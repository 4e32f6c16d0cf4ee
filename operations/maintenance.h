#pragma once
// The one-shot service commands of the boot loader: reset to factory
// settings (command 5) and EEPROM format (12) with the wait splash, MAC
// address branding from a cookie file (10), and leaving the boot loader
// for the firmware (15). Each is one request with at most one reply.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "discovery/tvk_udp.h"
#include "protocol/command_codes.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

// A day of the calendar, as the branding request carries it.
struct CalendarDate {
  int day = 1;    // 1 to 31
  int month = 1;  // 1 to 12
  int year = 2000;
};

// How long an EEPROM format may take before the tool stops waiting. The
// device gives no timeout for it, and the wait splash leaves the user no
// other way out.
inline constexpr std::uint32_t kFormatTimeoutMs = 60000;

// The bare device command (reset 5, format 12, enter firmware 15), 12
// bytes: header, the device's MAC, checksum.
int encode_device_command(std::span<std::uint8_t> buffer, const TTVKDevice& device, Command code);

// The branding request, 21 bytes: header, the device's present MAC, the new
// MAC, day, month, year + 48 (modulo 256), checksum.
int encode_mac_branding(std::span<std::uint8_t> buffer, const TTVKDevice& device, const Mac& new_mac,
                        CalendarDate today);

// The new MAC address: the first six bytes of a cookie file; nullopt for a
// shorter file.
std::optional<Mac> mac_from_cookie(std::span<const std::uint8_t> cookie);

// Reset to factory settings and EEPROM format: the device deletes its
// settings (or its whole EEPROM) and answers when done. The wait splash is
// shown after the request is sent and closed by the reply; a refusal's or a
// timeout's error box is shown over the splash, which closes once the user
// has dismissed the box.
class EepromErase final : public Operation {
 public:
  using SplashSwitch = std::function<void(bool shown)>;

  EepromErase(RequestEngine& engine, UserReport& report, SplashSwitch splash)
      : engine_(engine), report_(report), splash_(std::move(splash)) {}

  // `code` is cmd::FactoryReset or cmd::FormatEeprom. False when nothing
  // was sent (the socket could not be opened).
  bool start(const TTVKDevice& device, Command code);

  // A format's expiry leaves the socket and the code to the timeout step.
  ReplyRule reply_rule(Command pending) const override {
    ReplyRule rule = ReplyRule::answer_ends(pending);
    rule.expiry_ends = pending != cmd::FormatEeprom;
    return rule;
  }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

  // The wait of a format; the reset's comes from the timeout table.
  std::uint32_t format_timeout_ms = kFormatTimeoutMs;

 private:
  void close_splash();
  void close_splash_after_box(const std::string& text);

  RequestEngine& engine_;
  UserReport& report_;
  SplashSwitch splash_;
  Command code_ = cmd::None;
  std::uint64_t run_ = 0;  // counts the starts that showed the splash
};

// Writes a new MAC address into a device. The reply comes from the old
// address; the device list keeps it until the next search.
class MacBranding final : public Operation {
 public:
  MacBranding(RequestEngine& engine, UserReport& report) : engine_(engine), report_(report) {}

  bool start(const TTVKDevice& device, const Mac& new_mac, CalendarDate today);

  ReplyRule reply_rule(Command) const override { return ReplyRule::answer_keeps_code(cmd::SetMac); }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  UserReport& report_;
};

// Tells the boot loader to start the firmware. A device that does so says
// nothing; one that answers could not (its firmware is broken).
class EnterFirmware final : public Operation {
 public:
  EnterFirmware(RequestEngine& engine, UserReport& report) : engine_(engine), report_(report) {}

  bool start(const TTVKDevice& device);

  // A late answer still counts: the code stays pending after the expiry.
  ReplyRule reply_rule(Command) const override {
    ReplyRule rule = ReplyRule::answer_keeps_code(cmd::EnterFirmware);
    rule.expiry_ends = false;
    return rule;
  }
  StepOutcome on_reply(const Datagram& reply) override;
  // No answer is the good case: nothing to say, and the outcome is done.
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  UserReport& report_;
};

}  // namespace tvk
