/*
 * Loads a firmware file into a zero-padded page buffer, checks it against the selected device and
 * sends it through the boot loader one page at a time. The free functions map a product to its
 * page layout, find the image's identification block, read page acknowledgements and build the
 * prepare and page requests. FirmwareUpdate drives the transfer through `phase_`: a prepare
 * request (Preparing), then for each page a request (Waiting) and, after its acknowledgement, a
 * pause (Between) ended by the pacing timer or a zero-delay task, both of which call
 * trigger_page_write. command_started, set_family or reload must set the page size before
 * load_firmware_file, because it cuts the file with that size.
 */
#include "operations/firmware_update.h"

#include <algorithm>

#include "protocol/frame_writer.h"
#include "protocol/product_family.h"

namespace tvk {

namespace {

constexpr std::uint16_t kFamily1PageSize = 128;
constexpr std::uint16_t kFamily2PageSize = 512;
// A 13-byte acknowledgement carries no page number; from 15 bytes on it names its page.
constexpr int kShortAckLength = 13;
constexpr int kNumberedAckLength = 15;

// Logged once for every acknowledgement that discard_repeat passes over.
constexpr const char* kRepeatLine = "assume dublicate page write acknoledge, package discarded";

// "'Net Control Box' Firmware v2.5"
std::string image_text(const FirmwareId& id) {
  return "'" + product_name(id.product) + "' Firmware " + format_version(id.major, id.minor);
}

std::string no_family_text(const TTVKDevice& device) {
  return "No firmware update for '" + product_name(device.product_id) + "' (product id " +
         std::to_string(device.product_id) +
         "): the tool does not know how its flash is written. Nothing was sent.";
}

}  // namespace

// Atmel products write pages as family 1, Freescale and ColdFire as family 2; Family::None, and
// any value not listed, reaches the final return and gives None.
FirmwareFamily firmware_family(std::uint16_t product_id) {
  switch (family_of(product_id)) {
    case Family::Atmel:
      return FirmwareFamily::Family1;
    case Family::Freescale:
    case Family::ColdFire:
      return FirmwareFamily::Family2;
    case Family::None:
      break;
  }
  return FirmwareFamily::None;
}

// Every family but Family1, None included, gets 512.
std::uint16_t firmware_page_size(FirmwareFamily family) {
  return family == FirmwareFamily::Family1 ? kFamily1PageSize : kFamily2PageSize;
}

std::optional<FirmwareId> find_firmware_id(std::span<const std::uint8_t> image,
                                           std::uint32_t image_len) {
  // The scan stops at the smaller of the stated length and the buffer, so a length beyond the
  // buffer cannot read past it; `at` reads bytes past the buffer as 0.
  const std::size_t len = std::min<std::size_t>(image_len, image.size());
  auto at = [&](std::size_t i) -> std::uint8_t { return i < image.size() ? image[i] : 0; };
  // Offset plus 4 must stay below len: for len 10 the offsets 0 to 5 are tried, so a marker
  // starting at 6 is not found. Product and version bytes may lie past len, in the zero padding of
  // the last page.
  for (std::size_t offset = 0; offset + kFirmwareMarker.size() < len; ++offset) {
    if (!std::equal(kFirmwareMarker.begin(), kFirmwareMarker.end(), image.begin() + static_cast<std::ptrdiff_t>(offset)))
      continue;
    return FirmwareId{offset, at(offset + 8), at(offset + 9), at(offset + 10)};
  }
  return std::nullopt;
}

// Example: a 15-byte version-4 reply with bytes 11 and 12 = 0x00 0x05 gives page 5 and the status
// from byte 13. A 14-byte reply is numbered but not well formed, keeps page 0, and page_ack
// discards it.
PageAck decode_page_ack(const Datagram& reply, std::uint16_t outstanding_page) {
  PageAck ack;
  const bool v4 = reply.version() >= 4;
  if (reply.length == kShortAckLength) {
    ack.page = outstanding_page;
    ack.status = reply.at(11);
    ack.well_formed = true;
    return ack;
  }
  ack.numbered = true;
  if (reply.length >= kNumberedAckLength) {
    ack.well_formed = true;
    ack.page = v4 ? reply.u16be(11) : reply.u16le(12);
  }
  ack.status = v4 ? reply.at(13) : reply.at(11);
  return ack;
}

// The page count goes low byte first only for family 1; every other family, None included, writes
// it high byte first.
int build_fw_prepare(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                     FirmwareFamily family, std::uint16_t page_count, std::uint8_t image_xor) {
  FrameWriter w(buffer);
  w.header(version, cmd::FirmwarePrepare).mac(mac);
  if (family == FirmwareFamily::Family1)
    w.u16le(page_count);
  else
    w.u16be(page_count);
  w.u8(image_xor);
  return w.seal();
}

// For a family that is neither 1 nor 2 no page number and no data are written; trigger_page_write
// refuses such a family before it gets here.
int build_page_write(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                     FirmwareFamily family, std::uint16_t page_nr,
                     std::span<const std::uint8_t> page) {
  FrameWriter w(buffer);
  w.header(version, cmd::PageWrite).mac(mac);
  if (family == FirmwareFamily::Family1)
    w.u16le(page_nr).bytes(page);
  else if (family == FirmwareFamily::Family2)
    w.u16be(page_nr).bytes(page);
  return w.seal();
}

// ---------------------------------------------------------------------------

FirmwareUpdate::FirmwareUpdate(RequestEngine& engine, UserReport& report, FirmwareEvents& events,
                               FirmwareFileReader reader, FirmwareRules firmware_rules)
    : rules(std::move(firmware_rules)),
      engine_(engine),
      report_(report),
      events_(events),
      reader_(std::move(reader)),
      fw_image_(kFirmwareImageCapacity, 0),
      pacing_timer_(engine.scheduler()) {
  // SecurePageWrite_TimerTimer: the timer has stopped itself.
  pacing_timer_.set_on_expiry([this] { trigger_page_write(); });
}

// The zero-delay task captures `this`; cancelling it keeps it from running trigger_page_write on a
// destroyed object.
FirmwareUpdate::~FirmwareUpdate() { cancel_pending_send(); }

// Keeps family and page size together, so the page layout of the requests matches the way
// load_firmware_file cut the image.
void FirmwareUpdate::set_family(FirmwareFamily family) {
  fw_family_ = family;
  fw_page_size_ = firmware_page_size(family);
}

// Aims the socket at `target_`, so `target_` must be assigned first; on false the callers end with
// the engine's last socket error.
bool FirmwareUpdate::point_socket(Command command) {
  return engine_.prepare_socket(command, target_.product_id, target_.ip_text);
}

void FirmwareUpdate::refuse_with_box(const std::string& text) {
  report_.error_box(text);
  end_with(Outcome::refused(text));
}

std::string FirmwareUpdate::writing_line(std::uint16_t page) const {
  return "Writing Page " + std::to_string(page) + "...";
}

// ---- FirmwareUpdate1Click ----

bool FirmwareUpdate::command_started(const TTVKDevice& device) {
  if (fw_update_active_) return false;  // its menu items are disabled meanwhile
  const FirmwareFamily family =
      rules.always_family_1() ? FirmwareFamily::Family1 : firmware_family(device.product_id);
  // A product of no family has no known page size or byte order: nothing
  // is guessed, and a family of an earlier command is never reused.
  if (family == FirmwareFamily::None) {
    refuse_with_box(no_family_text(device));
    return false;
  }
  // Assigned before point_socket, which reads the product id and IP from it.
  target_ = device;
  if (!point_socket(cmd::FirmwarePrepare)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  fw_page_size_ = kFamily2PageSize;
  set_family(family);
  fw_page_nr_ = 0;
  return true;
}

bool FirmwareUpdate::file_chosen(const TTVKDevice& device, const std::string& path) {
  // The prepare goes out only for an accepted image; every refusal on the way has already ended
  // the operation.
  return image_accepted(device, path) && send_accepted_image();
}

bool FirmwareUpdate::image_accepted(const TTVKDevice& device, const std::string& path) {
  if (fw_update_active_) return false;
  target_ = device;
  fw_file_name_ = path;
  fw_retry_count_ = 0;
  if (!load_firmware_file(path)) return false;
  bool accepted = true;
  // Family-2 images must carry an identification block naming the device, while an image for any
  // other family is refused when it carries one at all.
  if (rules.checks_compatibility())
    accepted = fw_family_ == FirmwareFamily::Family2 ? check_firmware_product(device.product_id)
                                                     : check_firmware_unmarked();
  if (!accepted) {
    report_.log_line("denied!");
    // `refusal_` is empty when a marker-less image was refused outside service mode; then
    // "denied!" is the text of the outcome.
    end_with(Outcome::refused(refusal_.empty() ? std::string("denied!") : refusal_));
  }
  return accepted;
}

bool FirmwareUpdate::send_accepted_image() {
  if (fw_update_active_) return false;
  fw_retry_count_ = 0;
  // The socket is pointed again: the dialog answered later, and an
  // operation's timeout in between may have closed it.
  if (!point_socket(cmd::FirmwarePrepare)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  send_fw_prepare();
  // Set only after the prepare went out, since send_fw_prepare does not look at it and a failing
  // socket must leave no transfer marked as running.
  fw_update_active_ = true;
  return true;
}

bool FirmwareUpdate::load_firmware_file(const std::string& path) {
  // The reader returns at most the capacity, so a file of the capacity or more arrives with
  // exactly 262144 bytes and is refused below as too large.
  const FirmwareFile file = reader_(path, kFirmwareImageCapacity);
  if (file.state != platform::FileState::read) {
    report_.file_error_box("Error Opening File!");
    end_with(Outcome::refused("Error Opening File!"));
    return false;
  }
  const std::string name = platform::base_name(path);
  const std::size_t size = file.bytes.size();
  if (size == 0) {
    refuse_with_box("The firmware file '" + name + "' is empty (0 bytes). Nothing was sent.");
    return false;
  }
  if (size > kLargestFirmwareFile) {
    refuse_with_box("The firmware file '" + name + "' is larger than " +
                    std::to_string(kLargestFirmwareFile) +
                    " bytes and does not fit the firmware image (256 KiB). Nothing was sent.");
    return false;
  }
  const std::size_t page_size = fw_page_size_;
  // With 512-byte pages and a 1000-byte file: whole pages gives 1 page, 512 bytes loaded, 488 not
  // sent; otherwise 2 pages, 1000 bytes loaded and 24 zero bytes of padding. A 512-byte file makes
  // 2 pages there, the second all zeros.
  const std::size_t pages = rules.whole_pages_only() ? size / page_size : size / page_size + 1;
  if (pages == 0) {
    refuse_with_box("The firmware file '" + name + "' is shorter than one page of " +
                    std::to_string(page_size) + " bytes. Nothing was sent.");
    return false;
  }
  const std::size_t loaded = rules.whole_pages_only() ? pages * page_size : size;

  fw_image_len_ = static_cast<std::uint32_t>(loaded);
  fw_page_count_ = static_cast<std::uint16_t>(pages);
  // The pages are cleared first, so the padding of the last page holds zeros and not bytes of a
  // file loaded earlier; the XOR covers only the loaded bytes.
  std::fill_n(fw_image_.begin(), pages * page_size, std::uint8_t{0});
  std::copy_n(file.bytes.begin(), loaded, fw_image_.begin());
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < loaded; ++i) x ^= fw_image_[i];
  fw_image_xor_ = x;

  report_.log_line(name + ", " + std::to_string(loaded) + " bytes, " + std::to_string(pages) + " pages");
  if (loaded < size)
    report_.log_line(std::to_string(size - loaded) + " bytes at the end of '" + name +
                     "' do not fill a page and are not sent");
  return true;
}

bool FirmwareUpdate::check_firmware_product(std::uint16_t device_product) {
  // Cleared first, so a refusal from an earlier check is never shown for this image.
  refusal_.clear();
  const std::optional<FirmwareId> id = find_firmware_id(fw_image_, fw_image_len_);
  // Accepted when the block names the device's product, or when the device reports the universal
  // boot loader product.
  if (id && (device_product == id->product || device_product == kUniversalBootLoaderProduct)) {
    report_.log_line("Loading " + image_text(*id));
    return true;
  }
  if (!engine_.service_mode()) {
    if (id) {
      refusal_ = "Firmware (" + product_name(id->product) + ") does not Match Product '" +
                 product_name(device_product) + "'!\r\nUpdate denied";
      report_.error_box(refusal_);
    }
    return false;  // without a marker the caller's "denied!" says it
  }
  // Service mode takes every image; one without identification says so.
  report_.log_line(id ? "ignore comport, loading " + image_text(*id)
                      : "ignore comport, loading Firmware without identification block");
  return true;
}

bool FirmwareUpdate::check_firmware_unmarked() {
  refusal_.clear();
  // Only an image without identification block passes; one that has a block is logged with its
  // name and refused.
  const std::optional<FirmwareId> id = find_firmware_id(fw_image_, fw_image_len_);
  if (!id) return true;
  report_.log_line("Loading " + image_text(*id));
  report_.log_line("");
  report_.log_line("FIRMWARE IS NOT COMPATIBLE TO YOUR HARDWARE!");
  refusal_ = "FIRMWARE IS NOT COMPATIBLE TO YOUR HARDWARE!";
  return false;
}

// ---- the transfer ----

void FirmwareUpdate::send_fw_prepare() {
  // Cancels any pending page send and pacing left from an earlier transfer, so no page follows the
  // prepare before its reply, and resets the progress counters and the stall tracking for this
  // transfer.
  events_.progress(0, fw_page_count_);
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = build_fw_prepare(buffer, target_.protocol_version, target_.mac, fw_family_,
                                      fw_page_count_, fw_image_xor_);
  cancel_pending_send();
  pacing_timer_.stop();
  phase_ = Phase::Preparing;
  furthest_page_ = -1;
  stalled_timeouts_ = 0;
  counts_ = {};
  engine_.send_request(*this, cmd::FirmwarePrepare, buffer, length);
}

// Both pending send paths are cancelled first, so whichever of timer, task, acknowledgement or
// resume called it, exactly one request for the current page goes out.
void FirmwareUpdate::trigger_page_write() {
  cancel_pending_send();
  pacing_timer_.stop();
  if (fw_family_ != FirmwareFamily::Family1 && fw_family_ != FirmwareFamily::Family2) {
    // Without a page layout there is no request to send.
    report_.error_box("trigger_page_write: illegal target!");
    if (fw_update_active_) {
      end_transfer();
      end_with(Outcome::failed("trigger_page_write: illegal target!"));
    }
    return;
  }
  // Page 3 with 512-byte pages takes image bytes 1536 to 2047.
  const std::size_t offset = static_cast<std::size_t>(fw_page_nr_) * fw_page_size_;
  if (offset + fw_page_size_ > fw_image_.size()) return;  // a page count never allows it
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length =
      build_page_write(buffer, target_.protocol_version, target_.mac, fw_family_, fw_page_nr_,
                       std::span<const std::uint8_t>(fw_image_).subspan(offset, fw_page_size_));
  engine_.begin(*this, cmd::PageWrite);
  engine_.transmit(buffer, length);
  const std::string line = writing_line(fw_page_nr_);
  // In the current style a line already logged during the pause is not logged twice.
  if (!rules.writing_line_once() || events_.last_log_line() != line) report_.log_line(line);
  engine_.arm_timeout(cmd::PageWrite);
  // Kept so that a discarded acknowledgement can restore this page's own deadline.
  page_sent_tick_ = engine_.scheduler().tick_ms();
  phase_ = Phase::Waiting;
  ++counts_.page_requests;
}

StepOutcome FirmwareUpdate::on_reply(const Datagram& reply) {
  if (reply.command() == cmd::FirmwarePrepare)
    prepare_reply(reply);
  else if (reply.command() == cmd::PageWrite)
    page_ack(reply);
  // Replies to other commands are ignored; every reply is answered Done.
  return StepOutcome::Done;
}

void FirmwareUpdate::prepare_reply(const Datagram& reply) {
  // A prepare reply arriving in any other phase is a late one and is ignored.
  if (phase_ != Phase::Preparing) return;
  if (reply.status() != 0) {
    report_.error_box(rules.prepare_refused_text);
    fw_update_active_ = false;
    phase_ = Phase::Idle;
    end_with(Outcome::refused(rules.prepare_refused_text));
    return;
  }
  fw_start_tick_ = engine_.scheduler().tick_ms();
  report_.log_line("Starting Firmware Upload...");
  events_.upload_started();
  // Page 0 goes out on the next turn of the event loop: an acknowledgement
  // from before this prepare that arrives together with its reply is then
  // recognised as a repeat instead of being taken for page 0.
  phase_ = Phase::Between;
  // Code 4 becomes pending before page 0 is sent, so acknowledgements arriving in that turn reach
  // page_ack and are discarded there.
  engine_.begin(*this, cmd::PageWrite);
  send_next_page_soon();
}

void FirmwareUpdate::page_ack(const Datagram& reply) {
  PageAck ack = decode_page_ack(reply, fw_page_nr_);
  // Under OutstandingPage every acknowledgement counts for the outstanding page, whatever page it
  // names.
  if (!rules.reads_ack_page()) {
    ack.page = fw_page_nr_;
    ack.well_formed = true;
  }
  // A nonzero status ends the transfer in every phase; outside a running transfer page_error only
  // logs.
  if (!fw_update_active_ || phase_ == Phase::Idle || phase_ == Phase::Preparing || ack.status != 0) {
    page_error(ack);
    return;
  }
  // Before the next page is out, an acknowledgement can only repeat the
  // one that ended the last page.
  if (phase_ == Phase::Between) {
    discard_repeat(false);
    return;
  }
  // One for another page was late or repeated; the outstanding page waits
  // for its own. A datagram of a length no acknowledgement has confirms
  // nothing either.
  if (!ack.well_formed || ack.page != fw_page_nr_) {
    discard_repeat(true);
    return;
  }
  page_written(ack);
}

void FirmwareUpdate::discard_repeat(bool keep_waiting) {
  ++counts_.acks_discarded;
  report_.log_line(kRepeatLine);
  engine_.begin(*this, cmd::PageWrite);
  if (keep_waiting) {
    // The engine stopped Timer1 for this datagram; the page keeps the
    // deadline it got when it went out.
    engine_.keep_deadline(cmd::PageWrite, page_sent_tick_);
    return;
  }
  // Each repeat restarts the full pacing interval; in the zero-delay pause nothing is rearmed and
  // the pending task still sends the page.
  if (pacing_timer_.running()) {
    // The page goes out one interval after the last repeat.
    report_.log_line(writing_line(fw_page_nr_));
    pacing_timer_.stop();
    pacing_timer_.arm(events_.page_interval_ms());
  }
}

void FirmwareUpdate::page_written(const PageAck& ack) {
  ++counts_.acks_taken;
  // The bar shows the pages written in order, so a resume moves it back
  // instead of past its end.
  events_.progress(ack.page + 1, fw_page_count_);
  // "Writing Page n..." is replaced by "Page n ... OK" only when it is still the last log line.
  if (events_.last_log_line() == writing_line(ack.page)) events_.delete_last_log_line();
  report_.log_line("Page " + std::to_string(ack.page) + " ... OK");
  // Only a page past the furthest one resets the stall count; pages written again after a resume
  // do not.
  if (static_cast<int>(fw_page_nr_) > furthest_page_) {
    furthest_page_ = fw_page_nr_;
    stalled_timeouts_ = 0;
  }
  // With 10 pages the acknowledgement of page 9 completes the update.
  if (fw_page_nr_ + 1 >= fw_page_count_) {
    complete();
    return;
  }
  fw_retry_count_ = 0;
  ++fw_page_nr_;
  // A paced pause is chosen first, then the next-turn wait for acknowledgements without page
  // number; a numbered one sends the next page at once.
  const std::uint32_t interval = rules.paces_pages() ? events_.page_interval_ms() : 0;
  if (interval != 0) {
    report_.log_line(writing_line(fw_page_nr_));
    phase_ = Phase::Between;
    engine_.begin(*this, cmd::PageWrite);
    pacing_timer_.stop();
    pacing_timer_.arm(interval);
  } else if (!ack.numbered) {
    // An acknowledgement without page number and its repeat look the same:
    // the next page waits for the repeats that came with this one.
    phase_ = Phase::Between;
    engine_.begin(*this, cmd::PageWrite);
    send_next_page_soon();
  } else {
    trigger_page_write();
  }
}

void FirmwareUpdate::complete() {
  fw_update_active_ = false;
  phase_ = Phase::Idle;
  cancel_pending_send();
  pacing_timer_.stop();
  events_.upload_ended();
  const std::uint32_t elapsed_ms = engine_.scheduler().tick_ms() - fw_start_tick_;  // mod 2^32
  engine_.stop_waiting();
  std::string line = rules.completion_text;
  if (rules.reports_duration()) {
    // Example: 12345 ms elapsed gives "(duration:12 s)".
    line = "Firmware Update completed successfully (duration:" + std::to_string(elapsed_ms / 1000) +
           " s)\r\nRelease Jumper and reboot the Device!";
    report_.log_line(line);
    events_.play_asterisk();
  } else {
    report_.log_line(line);
  }
  events_.progress(0, fw_page_count_);
  // The outcome keeps only the text before the first "\r", without the jumper advice.
  end_with(Outcome::done(line.substr(0, line.find('\r'))));
  // Last, so the restarted update starts from an ended transfer.
  restart_if_endless();
}

void FirmwareUpdate::page_error(const PageAck& ack) {
  const std::string line = "Page write Error (" + std::to_string(ack.status) + "), Pagenum " +
                           std::to_string(ack.page) + ")";
  report_.log_line(line);
  // Under OutstandingPage the page count is also cleared.
  if (rules.error_clears_page_count()) fw_page_count_ = 0;
  // Read before end_transfer clears it; an error arriving after the transfer ended gets no second
  // outcome.
  const bool was_running = fw_update_active_;
  end_transfer();
  if (was_running) end_with(Outcome::failed(line));
}

// Stops the transfer without an outcome; every caller follows it with end_with.
void FirmwareUpdate::end_transfer() {
  fw_update_active_ = false;
  phase_ = Phase::Idle;
  cancel_pending_send();
  pacing_timer_.stop();
  events_.upload_ended();
}

// Timeouts in Idle or Between are ignored.
void FirmwareUpdate::on_timeout() {
  if (phase_ == Phase::Preparing)
    prepare_timeout();
  else if (phase_ == Phase::Waiting)
    page_timeout();
}

void FirmwareUpdate::prepare_timeout() {
  // The engine has closed the socket and cleared the code.
  fw_update_active_ = false;
  phase_ = Phase::Idle;
  events_.upload_ended();
  end_with(Outcome::timed_out(rules.prepare_timeout_text));
  // The endless mode goes on once the box is dismissed, so an absent device
  // does not pile up a box every few seconds.
  events_.error_box_then(rules.prepare_timeout_text, [this] { restart_if_endless(); });
}

void FirmwareUpdate::page_timeout() {
  // The retry count saturates at 255 instead of wrapping to 0.
  if (fw_retry_count_ < 0xFF) ++fw_retry_count_;
  ++stalled_timeouts_;
  // With resume_limit 3 the first two timeouts in a row resume and the third ends; a stall limit
  // of 6 ends a group that keeps failing although each resume rewrites its earlier pages.
  if (rules.resumes_pages() && fw_retry_count_ < rules.resume_limit && stalled_timeouts_ < rules.stall_limit) {
    report_.log_line("Page write TimeOut Error, trying to resume...");
    // Back to the start of the group of four: page 7 becomes 4, page 4 stays 4.
    fw_page_nr_ = static_cast<std::uint16_t>(fw_page_nr_ & ~3u);
    ++counts_.resumes;
    if (point_socket(cmd::PageWrite)) {
      trigger_page_write();
      return;
    }
    // The socket cannot be opened (its box is shown): nothing can go on.
    engine_.begin(*this, cmd::None);
    end_transfer();
    end_with(Outcome::failed(engine_.last_socket_error()));
    return;
  }
  const std::string line =
      rules.resumes_pages() ? "Page write TimeOut Error, quit firmware update!" : rules.page_timeout_line;
  report_.log_line(line);
  // The update gives up here, so the socket is closed before the transfer ends.
  engine_.close_socket();
  engine_.begin(*this, cmd::None);
  end_transfer();
  end_with(Outcome::timed_out(line));
  restart_if_endless();
}

void FirmwareUpdate::restart_if_endless() {
  // Restarts only in the current style, with no transfer running and the endless box checked.
  if (rules.endless_mode() && !fw_update_active_ && events_.endless()) events_.restart();
}

void FirmwareUpdate::send_next_page_soon() {
  cancel_pending_send();
  // A delay of 0 runs the send on a later turn of the scheduler, after datagrams already queued
  // are handled.
  soon_task_ = engine_.scheduler().call_after(0, [this] {
    // Cleared before trigger_page_write, whose cancel_pending_send would otherwise cancel the task
    // that is running.
    soon_task_ = 0;
    trigger_page_write();
  });
}

void FirmwareUpdate::cancel_pending_send() {
  if (soon_task_ != 0) engine_.scheduler().cancel(soon_task_);
  soon_task_ = 0;
}

// Stops sending without ending the operation, without upload_ended and without touching the
// engine.
void FirmwareUpdate::abandon() {
  fw_update_active_ = false;
  phase_ = Phase::Idle;
  cancel_pending_send();
  pacing_timer_.stop();
}

// ---- ReloadFirmware1Click ----

void FirmwareUpdate::reload(const TTVKDevice& device) {
  if (fw_update_active_) return;
  // A limit of 0 only asks whether the file exists; a missing file ends refused without a box.
  if (fw_file_name_.empty() || reader_(fw_file_name_, 0).state == platform::FileState::missing) {
    end_with(Outcome::refused("Error Opening File!"));
    return;
  }
  const FirmwareFamily family =
      rules.always_family_1() ? FirmwareFamily::Family1 : firmware_family(device.product_id);
  if (family == FirmwareFamily::None) {
    refuse_with_box(no_family_text(device));
    return;
  }
  target_ = device;
  if (!point_socket(cmd::FirmwarePrepare)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return;
  }
  fw_page_nr_ = 0;
  // The page size is set before the file is loaded in both branches; for family 1 the family
  // follows the load. Only family 2 logs the erase notice.
  if (family == FirmwareFamily::Family2) {
    set_family(FirmwareFamily::Family2);
    if (!load_firmware_file(fw_file_name_)) return;
    report_.log_line("\r\nErasing Flash, please wait...");
  } else {
    fw_page_size_ = kFamily1PageSize;
    if (!load_firmware_file(fw_file_name_)) return;
    fw_family_ = FirmwareFamily::Family1;
  }
  // No compatibility check runs here: the file's first choice passed it.
  send_fw_prepare();
  fw_update_active_ = true;
}

}  // namespace tvk
