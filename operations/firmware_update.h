#pragma once
// The firmware update ("Firmware Update", "Reload Firmware"): the image file
// loaded into memory cut into flash pages, the check that the image belongs
// to the device, and the transfer through the device's boot loader: a
// prepare request announces the page count and the image's XOR, then one
// page per request (command 4), each acknowledged before the next goes out,
// optionally paced, resumed from the start of its group of four pages after
// a lost page, ended with the duration, and repeated in the endless mode.
//
// What the transfer guarantees, and how:
//  - A page counts as written only when an acknowledgement names it (or, for
//    devices whose 13-byte acknowledgements carry no page number, when it
//    arrives while that page is the one outstanding). An acknowledgement
//    that names another page is a late or repeated one: it is discarded and
//    the page keeps waiting for its own, with its original deadline.
//  - Between an acknowledgement and the next page request (the pacing pause,
//    and one turn of the event loop after the prepare reply and after an
//    acknowledgement without page number) every acknowledgement is a repeat
//    of the one that started the pause: discarded, nothing goes out twice.
//  - Besides the third page timeout in a row, the sixth timeout since the
//    transfer last got further than ever before ends the update: a page
//    that never gets through cannot keep it looping over its group of four
//    (each resume rewrites the pages before it, which resets the count of
//    timeouts in a row).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/tvk_udp.h"
#include "platform/user_files.h"
#include "protocol/operation.h"
#include "protocol/operation_timer.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

// The image buffer: 256 KiB. A file fills floor(size / page) + 1 pages, so
// the largest file that fits with either page size has one byte less.
inline constexpr std::size_t kFirmwareImageCapacity = 262144;
inline constexpr std::size_t kLargestFirmwareFile = kFirmwareImageCapacity - 1;

// The identification block of an image starts with 0x47110815, low byte first.
inline constexpr std::array<std::uint8_t, 4> kFirmwareMarker{0x15, 0x08, 0x11, 0x47};

// The product id a boot loader reports that takes every family-2 image.
inline constexpr std::uint16_t kUniversalBootLoaderProduct = 187;

// How a product's flash is written: family 1 (the Atmel products) in pages
// of 128 bytes, page numbers and count low byte first; family 2 (Freescale
// and ColdFire) in pages of 512 bytes, high byte first.
enum class FirmwareFamily : std::uint8_t { None = 0, Family1 = 1, Family2 = 2 };

FirmwareFamily firmware_family(std::uint16_t product_id);
// 128 for family 1, 512 otherwise.
std::uint16_t firmware_page_size(FirmwareFamily family);

// What an image says about itself, read behind its marker.
struct FirmwareId {
  std::size_t marker_offset = 0;
  std::uint8_t product = 0;  // at marker + 8
  std::uint8_t major = 0;    // at marker + 9
  std::uint8_t minor = 0;    // at marker + 10
};

// The marker scan: offsets 0, 1, 2, ... while the offset is below
// image_len - 4; the first hit counts. A marker that starts in the last four
// bytes of the file is not found. `image` must hold at least image_len
// bytes plus the zero padding of the last page.
std::optional<FirmwareId> find_firmware_id(std::span<const std::uint8_t> image,
                                           std::uint32_t image_len);

// A page acknowledgement as the transfer reads it.
struct PageAck {
  std::uint16_t page = 0;   // the page it names (the outstanding one when it names none)
  std::uint8_t status = 0;  // 0: written
  bool numbered = false;    // it carries a page number (15 bytes or more)
  bool well_formed = false; // 13 bytes, or 15 and more
};

// Where page number and status stand, by the reply's version and length:
//   13 bytes:         no page number (the outstanding page); status at 11
//   15 bytes or more: versions below 4: status 11, page 12-13 low byte first;
//                     version 4 and above: page 11-12 high byte first, status 13
//   other lengths:    page 0; status 11 (below 4) or 13 (4 and above)
// A 13-byte acknowledgement has only byte 11 to carry a status, so that byte
// is its status in every version (bytes beyond the datagram read as 0, so
// reading byte 13 would take every refusal of a version-4 device for a
// written page).
PageAck decode_page_ack(const Datagram& reply, std::uint16_t outstanding_page);

// The requests, built in a send buffer; each returns the datagram's length.
// Prepare (15 bytes): page count in the family's byte order, the image XOR.
int build_fw_prepare(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                     FirmwareFamily family, std::uint16_t page_count, std::uint8_t image_xor);
// Page (526 bytes for family 2, 142 for family 1): the page number in the
// family's byte order, then the page's bytes.
int build_page_write(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                     FirmwareFamily family, std::uint16_t page_nr,
                     std::span<const std::uint8_t> page);

// What differs between the programs built from this source, as four
// policies (each program uses one value of each).
//
// How the image is cut into pages: by the device's family, or every device
// as family 1 (128-byte pages, low byte first) with only the file's whole
// pages sent (the rest of the file is named in the log as not sent).
enum class PageLayoutPolicy : std::uint8_t { ByFamily, Family1WholePages };
// How an acknowledgement is read: by the page number it names (an error
// ends the transfer), or every one with status 0 counts for the outstanding
// page (an error also sets the page count to 0).
enum class AckPolicy : std::uint8_t { NamedPage, OutstandingPage };
// What a page timeout does: the transfer resumes from the start of the
// page's group of four, up to the third timeout; or the first one ends it.
enum class RetryPolicy : std::uint8_t { ResumeGroup, QuitAtFirstTimeout };
// The update around the transfer: the current program checks the image
// against the device, paces the pages by the "flash page interval", shows
// "Writing Page n..." once, ends with the duration and the "Asterisk" sound
// and has the endless mode; the older one does none of this.
enum class UpdateStyle : std::uint8_t { Current, Older };

struct FirmwareRules {
  PageLayoutPolicy layout = PageLayoutPolicy::ByFamily;
  AckPolicy acks = AckPolicy::NamedPage;
  RetryPolicy retries = RetryPolicy::ResumeGroup;
  UpdateStyle style = UpdateStyle::Current;
  // With ResumeGroup: the timeout in a row that ends the update, and the
  // one without getting any further that does. The window keeps 3 and 6; a
  // batch without anyone watching may be more patient.
  std::uint8_t resume_limit = 3;
  int stall_limit = 6;

  bool always_family_1() const { return layout == PageLayoutPolicy::Family1WholePages; }
  bool whole_pages_only() const { return layout == PageLayoutPolicy::Family1WholePages; }
  bool reads_ack_page() const { return acks == AckPolicy::NamedPage; }
  bool error_clears_page_count() const { return acks == AckPolicy::OutstandingPage; }
  bool resumes_pages() const { return retries == RetryPolicy::ResumeGroup; }
  bool checks_compatibility() const { return style == UpdateStyle::Current; }
  bool paces_pages() const { return style == UpdateStyle::Current; }
  bool writing_line_once() const { return style == UpdateStyle::Current; }
  bool reports_duration() const { return style == UpdateStyle::Current; }
  bool endless_mode() const { return style == UpdateStyle::Current; }

  std::string prepare_timeout_text = "Firmware prepare failed (Timeout)!";
  std::string prepare_refused_text = "Firmware prepare failed (Error1)!";
  // The one line of a page timeout without resume.
  std::string page_timeout_line = "TimeOut Error!";
  // The completion entry without duration.
  std::string completion_text =
      "Firmware Update completed successfully!\r\nRelease Jumper and reboot the Device!";
};

// A file as the update reads it: whether it could be read, and its first
// bytes (at most the limit asked for, so a larger file is recognised
// without reading it all).
using FirmwareFile = platform::UserFile;
using FirmwareFileReader = std::function<FirmwareFile(const std::string& path, std::size_t limit)>;

// What the update needs of the window.
class FirmwareEvents {
 public:
  virtual ~FirmwareEvents() = default;
  // ProgressBar1, minimum 0.
  virtual void progress(int position, int max) = 0;
  // The device accepted the prepare request: the device-operation menu
  // items and the device list are disabled.
  virtual void upload_started() = 0;
  // An update that reached the page transfer ended: the list is enabled.
  virtual void upload_ended() = 0;
  // The log pane's last line, and deleting it.
  virtual std::string last_log_line() const = 0;
  virtual void delete_last_log_line() = 0;
  // The system sound "Asterisk"; nobody waits for it.
  virtual void play_asterisk() = 0;
  // An error box; `closed` runs once the user has dismissed it.
  virtual void error_box_then(const std::string& text, std::function<void()> closed) = 0;
  // CheckBox_fw "endless Firmware Update", and what it starts.
  virtual bool endless() const = 0;
  virtual void restart() = 0;  // ReloadFirmware1Click on the selected device
  // The interval of SecurePageWrite_Timer ("flash page interval").
  virtual std::uint32_t page_interval_ms() const = 0;
};

class FirmwareUpdate final : public Operation {
 public:
  FirmwareUpdate(RequestEngine& engine, UserReport& report, FirmwareEvents& events,
                 FirmwareFileReader reader = platform::read_file_head, FirmwareRules rules = {});
  ~FirmwareUpdate() override;
  FirmwareUpdate(const FirmwareUpdate&) = delete;
  FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

  FirmwareRules rules;

  // ---- FirmwareUpdate1Click ----
  // Up to the file dialog: the socket for the prepare request, family and
  // page size, page 0. False, after an error box and with nothing sent, for
  // a product of no family (or a socket that cannot be opened).
  bool command_started(const TTVKDevice& device);
  // The dialog answered with a path: load, check, send the prepare request.
  // True when it was sent.
  bool file_chosen(const TTVKDevice& device, const std::string& path);
  // The same in two steps, for a window that asks something in between:
  // load and check the image (false, with the update ended refused, when it
  // is not taken), then send the prepare request for the accepted image.
  bool image_accepted(const TTVKDevice& device, const std::string& path);
  bool send_accepted_image();

  // ReloadFirmware1Click: the last chosen file again, without the check.
  void reload(const TTVKDevice& device);

  // Stops a transfer under way without a word: no page goes out any more.
  void abandon();

  // ---- the steps by their names ----
  bool load_firmware_file(const std::string& path);
  bool check_firmware_product(std::uint16_t device_product);
  bool check_firmware_unmarked();
  void send_fw_prepare();
  void trigger_page_write();

  // ---- Operation ----
  // The prepare's reply ends the request; a page's too, but an expiry of a
  // page leaves resuming or giving up to the transfer itself.
  ReplyRule reply_rule(Command pending) const override {
    if (pending == cmd::PageWrite)
      return {ReplyRule::From::SelectedDevice, cmd::PageWrite, cmd::None, true, true, false};
    return ReplyRule::answer_ends(cmd::FirmwarePrepare);
  }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;
  bool transfer_running() const override { return fw_update_active_; }

  // ---- the firmware update state ----
  FirmwareFamily fw_family() const { return fw_family_; }
  std::uint16_t fw_page_size() const { return fw_page_size_; }
  std::span<const std::uint8_t> fw_image() const { return fw_image_; }
  std::uint32_t fw_image_len() const { return fw_image_len_; }
  std::uint16_t fw_page_count() const { return fw_page_count_; }
  std::uint8_t fw_image_xor() const { return fw_image_xor_; }
  const std::string& fw_file_name() const { return fw_file_name_; }
  std::uint16_t fw_page_nr() const { return fw_page_nr_; }
  std::uint8_t fw_retry_count() const { return fw_retry_count_; }
  std::uint32_t fw_start_tick() const { return fw_start_tick_; }
  // SecurePageWrite_Timer runs: the pause before the next page.
  bool pacing() const { return pacing_timer_.running(); }

  // Counts since the last prepare request, for tests and benchmarks.
  struct Counts {
    int page_requests = 0;
    int acks_taken = 0;
    int acks_discarded = 0;
    int resumes = 0;
  };
  const Counts& counts() const { return counts_; }

  // For tests: family and page size as a command would set them.
  void set_family(FirmwareFamily family);

 private:
  enum class Phase {
    Idle,
    Preparing,  // prepare request out, code 3 pending
    Waiting,    // page request out, code 4 pending, Timer1 running
    Between,    // page acknowledged, next page not yet sent; code 4 kept, no Timer1
  };

  void prepare_reply(const Datagram& reply);
  void page_ack(const Datagram& reply);
  void discard_repeat(bool keep_waiting);
  void page_written(const PageAck& ack);
  void complete();
  void page_error(const PageAck& ack);
  void end_transfer();
  void page_timeout();
  void prepare_timeout();
  void send_next_page_soon();
  void cancel_pending_send();
  void restart_if_endless();
  bool point_socket(Command command);
  bool start_prepare();
  std::string writing_line(std::uint16_t page) const;
  // An error box, and the update ends refused with its text.
  void refuse_with_box(const std::string& text);

  RequestEngine& engine_;
  UserReport& report_;
  FirmwareEvents& events_;
  FirmwareFileReader reader_;

  // The firmware update state.
  FirmwareFamily fw_family_ = FirmwareFamily::None;
  std::uint16_t fw_page_size_ = 512;
  std::vector<std::uint8_t> fw_image_;
  std::uint32_t fw_image_len_ = 0;
  std::uint16_t fw_page_count_ = 0;
  std::uint8_t fw_image_xor_ = 0;
  std::string fw_file_name_;
  std::uint16_t fw_page_nr_ = 0;
  std::uint8_t fw_retry_count_ = 0;
  bool fw_update_active_ = false;
  std::uint32_t fw_start_tick_ = 0;

  // The device the update writes to (the selection when it started).
  TTVKDevice target_;
  Phase phase_ = Phase::Idle;
  // Tick at which the outstanding page went out, for its deadline.
  std::uint32_t page_sent_tick_ = 0;
  // The furthest page acknowledged in this transfer, -1 before the first,
  // and the page timeouts since it last moved.
  int furthest_page_ = -1;
  int stalled_timeouts_ = 0;
  // Why the last compatibility check refused the image, where it said so.
  std::string refusal_;
  OneShotTimer pacing_timer_;  // SecurePageWrite_Timer
  Scheduler::TaskId soon_task_ = 0;
  Counts counts_;
};

}  // namespace tvk
