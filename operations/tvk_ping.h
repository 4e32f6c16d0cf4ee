#pragma once
// The protocol-level ping (command 9): one request with a sequence number
// and a fixed filler, resent after every timeout, and with "endless ping
// loop" checked sent again at once after every reply.
//
// A reply that echoes the number of an earlier ping (one that timed out and
// was resent, or a duplicate on the wire) answers nothing: were it taken as
// the answer, every such reply would start one more ping loop alongside the
// first, and the loops would pile up for as long as the pinging runs.

#include <cstdint>
#include <span>

#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

inline constexpr std::uint16_t kPingFillerLength = 64;
inline constexpr int kPingRequestLength = 82;
// The progress bar counts replies of the endless loop up to this, then
// starts again at 0.
inline constexpr int kPingProgressMax = 500;

// The request, 82 bytes: header, the device's MAC, the filler length (64)
// and the sequence number high byte first, the filler 1, 2, ... 64.
int encode_ping(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint32_t sequence);

// What the ping needs from the window.
class PingHost {
 public:
  virtual ~PingHost() = default;
  // The device the next ping goes to, or nullptr when none may be pinged
  // (the host says why); the ping then stops.
  virtual const TTVKDevice* ping_target() = 0;
  // "endless ping loop" is checked.
  virtual bool endless_ping() const = 0;
  virtual void set_progress_max(int max) = 0;
  // One reply of the endless loop: one step on, back to 0 at the maximum.
  virtual void advance_progress() = 0;
};

class TvkPing final : public Operation {
 public:
  TvkPing(RequestEngine& engine, UserReport& report, PingHost& host)
      : engine_(engine), report_(report), host_(host) {}

  // YOQping1Click: pings the host's target. False when nothing was sent.
  bool ping();

  // The number the next request carries; 0 at start-up, one more after
  // every request built.
  std::uint32_t ping_sequence() const { return ping_sequence_; }

  // The code stays pending: later replies come to the reply step too.
  ReplyRule reply_rule(Command) const override { return ReplyRule::answer_keeps_code(cmd::Ping); }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  UserReport& report_;
  PingHost& host_;
  std::uint32_t ping_sequence_ = 0;
  std::uint32_t outstanding_sequence_ = 0;  // the number of the last ping sent
  bool awaiting_reply_ = false;             // the last ping sent has no answer yet
  std::uint32_t sent_tick_ = 0;             // when it was sent
};

}  // namespace tvk
