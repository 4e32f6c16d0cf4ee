/*
 * Runs the post-update check as a state machine on the shared request engine. start resets all
 * per-run state and sends enter firmware. on_reply and on_timeout move from the enter-firmware
 * wait to repeated searches, and finish is the one place that records a result and ends the
 * operation. running_now_ guards every callback, so a reply or timer arriving after finish does
 * nothing. resend_ holds at most one scheduled re-send of enter firmware and is cancelled on
 * finish and in the destructor.
 */
#include "operations/firmware_verification.h"

#include <algorithm>
#include <array>

#include "operations/maintenance.h"
#include "protocol/frame.h"

namespace tvk {

namespace {

// The search requests of every protocol version the tool speaks: the
// device answers the one it knows.
constexpr std::array<std::uint8_t, 3> kSearchVersions{2, 3, 4};

std::string product_and_version(std::uint16_t product, std::uint8_t major, std::uint8_t minor) {
  // Only the low byte of the product is printed, the same byte judge compares, so product 0x0112
  // prints as "product 18".
  return "product " + std::to_string(product & 0xFF) + " " + format_version(major, minor);
}

}  // namespace

const char* verify_result_name(VerifyResult result) {
  switch (result) {
    case VerifyResult::Verified: return "verified";
    case VerifyResult::ChecksumFailed: return "checksum failed";
    case VerifyResult::NotBack: return "did not come back";
    case VerifyResult::OtherFirmware: return "other firmware";
    case VerifyResult::NotVerifiable: return "not verifiable";
  }
  return "?";
}

bool boot_loader_checks_firmware(const TTVKDevice& device) {
  // Major and minor are packed as major*256+minor: 2.7 gives 519 and passes, 2.6 gives 518 and is
  // refused, 3.0 gives 768 and passes.
  return device.bl_version_major * 256 + device.bl_version_minor >= kCheckingBootLoader;
}

ExpectedFirmware expected_firmware(FirmwareFamily family, std::span<const std::uint8_t> image,
                                   std::uint32_t image_len) {
  ExpectedFirmware expected;
  // For any other family or an empty image, id stays empty, and judge then accepts any
  // firmware-mode answer.
  if (family == FirmwareFamily::Family2 && image_len > 0) expected.id = find_firmware_id(image, image_len);
  return expected;
}

FirmwareVerification::FirmwareVerification(RequestEngine& engine, UserReport& report)
    : engine_(engine), report_(report) {}

FirmwareVerification::~FirmwareVerification() { engine_.scheduler().cancel(resend_); }

void FirmwareVerification::start(const TTVKDevice& device, const ExpectedFirmware& expected) {
  device_ = device;
  expected_ = expected;
  // Every field is reset so a second start on the same object begins clean; the leftover re-send
  // is cancelled so an old timer cannot fire into the new run.
  result_.reset();
  running_.clear();
  seen_in_boot_loader_ = false;
  searching_ = false;
  enter_sent_ = 0;
  engine_.scheduler().cancel(resend_);
  resend_ = 0;
  running_now_ = true;
  // Refused before anything is sent, so no request is pending when finish ends the operation.
  if (!boot_loader_checks_firmware(device)) {
    finish(VerifyResult::NotVerifiable, OutcomeStatus::Refused,
           "Firmware not verified: boot loader " + device.bl_version_text +
               " cannot check its firmware (2.7 or later can)");
    return;
  }
  report_.log_line("Verifying the firmware: entering the firmware...");
  send_enter_firmware();
}

void FirmwareVerification::send_enter_firmware() {
  // Counted per send so that judge can cap re-sends at enter_tries.
  ++enter_sent_;
  engine_.begin(*this, cmd::EnterFirmware);
  if (!engine_.prepare_socket(cmd::EnterFirmware, device_.product_id, device_.ip_text)) {
    finish(VerifyResult::NotBack, OutcomeStatus::Failed, engine_.last_socket_error());
    return;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_device_command(buffer, device_, cmd::EnterFirmware);
  engine_.send_request(*this, cmd::EnterFirmware, buffer, length);
}

ReplyRule FirmwareVerification::reply_rule(Command pending) const {
  if (pending == cmd::Search) {
    // The device's own search replies (its MAC is the selected one), and a
    // late failure report of enter firmware. Expiries are the pauses
    // between searches: the socket stays.
    return {ReplyRule::From::SelectedDevice, cmd::Search, cmd::EnterFirmware, false, false, false};
  }
  ReplyRule rule = ReplyRule::answer_keeps_code(cmd::EnterFirmware);
  // Silence is the good case here, so the expiry must reach on_timeout, which turns it into the
  // search phase instead of ending the operation.
  rule.expiry_ends = false;
  return rule;
}

StepOutcome FirmwareVerification::on_reply(const Datagram& reply) {
  if (!running_now_) return StepOutcome::Done;
  // An enter-firmware reply means the checksum check failed, whether it comes during the first
  // wait or later while searching.
  if (reply.command() == cmd::EnterFirmware) {
    engine_.abandon();
    report_.log_line("Error - Cannot enter Firmware (checksum failed)");
    finish(VerifyResult::ChecksumFailed, OutcomeStatus::Failed,
           "Firmware verification failed: the boot loader found the firmware's checksum wrong");
    return StepOutcome::Done;
  }
  judge(decode_device_record(reply));
  return StepOutcome::Done;
}

void FirmwareVerification::judge(const TTVKDevice& record) {
  if (record.bootloader_mode != 0) {
    // Still in the boot loader: the request was lost on the way, or the
    // device fell back. It is told again (on a turn of its own: the socket
    // is opened anew for it), else the next search asks again.
    seen_in_boot_loader_ = true;
    // At most one re-send is pending at a time. With enter_tries 5, the send from start plus four
    // re-sends is the most that goes out; after that only the searches continue.
    if (enter_sent_ < enter_tries && resend_ == 0)
      resend_ = engine_.scheduler().call_after(0, [this] {
        resend_ = 0;
        // Checked again when the task runs: the run may have finished, or the engine may be busy
        // with another request or operation, and then nothing is sent.
        if (running_now_ && engine_.pending_op() == cmd::Search && engine_.current_operation() == this)
          send_enter_firmware();
      });
    return;
  }
  engine_.abandon();
  running_ = record.fw_version_text;
  if (expected_.id) {
    const FirmwareId& id = *expected_.id;
    // The product is matched on its low byte only; major and minor must match exactly.
    const bool same = (record.product_id & 0xFF) == id.product && record.fw_version_major == id.major &&
                      record.fw_version_minor == id.minor;
    if (!same) {
      finish(VerifyResult::OtherFirmware, OutcomeStatus::Failed,
             "Firmware verification failed: the device runs " +
                 product_and_version(record.product_id, record.fw_version_major, record.fw_version_minor) +
                 ", the image is " + product_and_version(id.product, id.major, id.minor));
      return;
    }
  }
  finish(VerifyResult::Verified, OutcomeStatus::Done, "Firmware verified: the device runs " + running_);
}

void FirmwareVerification::on_timeout() {
  if (!running_now_) return;
  // Only the first expiry of the enter-firmware wait starts the search phase; the deadline is set
  // once here and every later expiry measures against it.
  if (engine_.pending_op() == cmd::EnterFirmware && !searching_) {
    // Silence: the boot loader took its firmware. From now on the device
    // has come_back_ms to answer in firmware mode.
    report_.log_line("Verifying the firmware: waiting for the device to answer in firmware mode...");
    searching_ = true;
    come_back_deadline_ = engine_.scheduler().tick_ms() + come_back_ms;
    send_search();
    return;
  }
  // The unsigned difference is read as signed so a passed deadline gives a negative value:
  // deadline 1000 at tick 1500 gives -500.
  const auto left = static_cast<std::int32_t>(come_back_deadline_ - engine_.scheduler().tick_ms());
  if (left > 0) {
    send_search();
    return;
  }
  engine_.abandon();
  // Rounded up to whole seconds: 30000 ms gives "30 s", 2500 ms gives "3 s".
  const std::string seconds = std::to_string((come_back_ms + 999) / 1000) + " s";
  finish(VerifyResult::NotBack, OutcomeStatus::Failed,
         seen_in_boot_loader_
             ? "Firmware verification failed: the device was still in its boot loader after " + seconds
             : "Firmware verification failed: the device did not answer in firmware mode within " + seconds);
}

void FirmwareVerification::send_search() {
  if (!engine_.open_socket(Destination{true, {}})) {
    finish(VerifyResult::NotBack, OutcomeStatus::Failed, engine_.last_socket_error());
    return;
  }
  engine_.begin(*this, cmd::Search);
  const auto left = static_cast<std::int32_t>(come_back_deadline_ - engine_.scheduler().tick_ms());
  // Waits for the next pause, but never past the deadline and never less than 1 ms: 1200 ms left
  // with a 3000 ms interval waits 1200; -5 left waits 1.
  engine_.wait(static_cast<std::uint32_t>(std::clamp<std::int32_t>(left, 1, static_cast<std::int32_t>(search_interval_ms))));
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  // One search request per protocol version goes out in the same wait; the buffer is reused and
  // each request overwrites its start.
  for (std::uint8_t version : kSearchVersions) {
    const auto request = build_search_request(version);
    std::copy(request.begin(), request.end(), buffer.begin());
    engine_.transmit(buffer, static_cast<int>(request.size()));
  }
}

void FirmwareVerification::finish(VerifyResult result, OutcomeStatus status, const std::string& text) {
  // Cleared first, so callbacks arriving after this point return early.
  running_now_ = false;
  engine_.scheduler().cancel(resend_);
  resend_ = 0;
  result_ = result;
  report_.log_line(text);
  end_with(Outcome{status, text, {}, {}});
}

}  // namespace tvk
