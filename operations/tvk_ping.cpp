#include "operations/tvk_ping.h"

#include <array>
#include <optional>

#include "protocol/frame_writer.h"

namespace tvk {

namespace {

constexpr std::array<std::uint8_t, kPingFillerLength> kFiller = [] {
  std::array<std::uint8_t, kPingFillerLength> filler{};
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i + 1);
  return filler;
}();

// The sequence number a reply echoes, when it echoes the request's fields
// (filler length, number, filler); devices need not.
std::optional<std::uint32_t> echoed_sequence(const Datagram& reply) {
  if (reply.length < 18 || reply.u16be(11) != kPingFillerLength) return std::nullopt;
  return static_cast<std::uint32_t>(reply.u16be(13)) << 16 | reply.u16be(15);
}

}  // namespace

int encode_ping(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint32_t sequence) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::Ping).mac(device.mac).u16be(kPingFillerLength);
  w.u16be(static_cast<std::uint16_t>(sequence >> 16)).u16be(static_cast<std::uint16_t>(sequence & 0xFFFF));
  w.bytes(kFiller);
  return w.seal();
}

bool TvkPing::ping() {
  const TTVKDevice* device = host_.ping_target();
  if (!device) {
    end_with(Outcome::refused("no device to ping"));
    return false;
  }
  if (host_.endless_ping()) host_.set_progress_max(kPingProgressMax);
  if (!engine_.prepare_socket(cmd::Ping, device->product_id, device->ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_ping(buffer, *device, ping_sequence_);
  outstanding_sequence_ = ping_sequence_;
  ++ping_sequence_;  // wraps after 2^32 - 1
  awaiting_reply_ = true;
  sent_tick_ = engine_.scheduler().tick_ms();
  engine_.send_request(*this, cmd::Ping, buffer, length);
  return true;
}

StepOutcome TvkPing::on_reply(const Datagram& reply) {
  // The engine has stopped the timer and keeps the code pending, so later
  // replies come here too. No log line for a reply.
  if (const auto echoed = echoed_sequence(reply); echoed && *echoed != outstanding_sequence_) {
    // An earlier ping's answer. The engine has stopped the timer; the last
    // ping still waits for its own answer, for the rest of its time.
    if (awaiting_reply_) engine_.keep_deadline(cmd::Ping, sent_tick_);
    return StepOutcome::Done;
  }
  if (!awaiting_reply_) return StepOutcome::Done;  // answered already
  awaiting_reply_ = false;
  Outcome answered = Outcome::done();
  answered.value = engine_.scheduler().tick_ms() - sent_tick_;  // the round trip in ms
  end_with(answered);
  if (host_.endless_ping()) {
    host_.advance_progress();
    ping();
  }
  return StepOutcome::Done;
}

void TvkPing::on_timeout() {
  report_.log_line("'tvk ping' caused Timeout, resending ping...");
  end_with(Outcome::timed_out("'tvk ping' caused Timeout"));
  ping();
}

}  // namespace tvk
