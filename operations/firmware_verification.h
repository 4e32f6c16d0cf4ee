#pragma once
// The check after a firmware update that the device really runs the new
// firmware. The boot loader is told to enter its firmware (command 15); a
// boot loader of version 2.7 or later checks the firmware's checksum first
// and answers only when the check fails. Silence for the command's timeout
// means the device left for its firmware: the device is then searched for,
// a few seconds apart, until it answers in firmware mode or the time for
// coming back is up, and what it runs is compared with the image's
// identification block (product, major, minor). A family-1 image has no
// such block: its device only has to come back in firmware mode. A device
// that answers in its boot loader after the silence did not get the
// request, or fell back: it is told again, a few times at most.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discovery/tvk_udp.h"
#include "operations/firmware_update.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

enum class VerifyResult : std::uint8_t {
  Verified,        // back in firmware mode, running the image's product and version
  ChecksumFailed,  // the boot loader found the firmware's checksum wrong and stayed
  NotBack,         // no answer in firmware mode within the time for coming back
  OtherFirmware,   // back, but running another product or version than the image's
  NotVerifiable,   // a boot loader before 2.7 cannot check its firmware
};

// "verified", "checksum failed", "did not come back", "other firmware",
// "not verifiable".
const char* verify_result_name(VerifyResult result);

// The lowest boot loader that checks its firmware on enter firmware: 2.7.
inline constexpr int kCheckingBootLoader = 2 * 256 + 7;
bool boot_loader_checks_firmware(const TTVKDevice& device);

// What the device must run afterwards: the image's identification block,
// when the image has one (family 2).
struct ExpectedFirmware {
  std::optional<FirmwareId> id;
};
// From an image as the update sent it.
ExpectedFirmware expected_firmware(FirmwareFamily family, std::span<const std::uint8_t> image,
                                   std::uint32_t image_len);

class FirmwareVerification final : public Operation {
 public:
  FirmwareVerification(RequestEngine& engine, UserReport& report);
  ~FirmwareVerification() override;

  // How long the device may take to answer in firmware mode, counted from
  // the end of the enter-firmware wait, and the pause between searches.
  std::uint32_t come_back_ms = 30000;
  std::uint32_t search_interval_ms = 3000;

  // How often enter firmware goes out at most.
  int enter_tries = 5;

  // Ends at once, not verifiable, for a boot loader before 2.7.
  void start(const TTVKDevice& device, const ExpectedFirmware& expected);

  // The answer to enter firmware is a failure, however late: it is taken
  // while the device is searched for, too.
  ReplyRule reply_rule(Command pending) const override;
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

  // How the last verification ended, and what the device ran then ("v1.5";
  // empty when it did not come back).
  std::optional<VerifyResult> result() const { return result_; }
  const std::string& running() const { return running_; }

 private:
  void send_enter_firmware();
  void send_search();
  void judge(const TTVKDevice& record);
  void finish(VerifyResult result, OutcomeStatus status, const std::string& text);

  RequestEngine& engine_;
  UserReport& report_;
  TTVKDevice device_;
  ExpectedFirmware expected_;
  std::uint32_t come_back_deadline_ = 0;  // tick
  bool seen_in_boot_loader_ = false;
  bool searching_ = false;  // the come-back deadline runs
  int enter_sent_ = 0;
  Scheduler::TaskId resend_ = 0;
  bool running_now_ = false;
  std::optional<VerifyResult> result_;
  std::string running_;
};

}  // namespace tvk
