#include "operations/eeprom_transfer.h"

#include <algorithm>
#include <utility>

#include "protocol/frame_writer.h"

namespace tvk {

namespace {

constexpr int kLastBlock = kEepromBlocks - 1;
// A read reply carries the header and MAC (11 bytes), the data, and the
// checksum.
constexpr int kReplyDataOffset = 11;
constexpr int kBlockZeroReplyOffset = 5;  // block 0 keeps the MAC field too
// A read reply of this length with a non-zero byte 11 is the device's
// error report.
constexpr int kErrorReplyLength = 13;

// A read reply's full length: header and MAC, the data, the checksum.
constexpr int reply_length(int count) { return kReplyDataOffset + count + 1; }
constexpr int kLastReplyLength = reply_length(kEepromImageBlockSize - 1);
constexpr int kBlockReplyLength = reply_length(kEepromImageBlockSize);

std::string blocks_text(int failed) {
  return std::to_string(failed) + " of " + std::to_string(kEepromBlocks) + " blocks";
}

std::vector<int> every_block() {
  std::vector<int> blocks(kEepromBlocks);
  for (int k = 0; k < kEepromBlocks; ++k) blocks[static_cast<std::size_t>(k)] = k;
  return blocks;
}

// The image bytes block k writes; a read covers them too.
std::pair<int, int> written_bytes(int block) {
  const EepromBlock b = eeprom_block(EepromDirection::Write, block);
  return {b.image_offset, b.image_offset + b.count};
}

// The blocks whose written bytes differ between the two images.
std::vector<int> differing_blocks(const EepromImage& a, const EepromImage& b) {
  std::vector<int> blocks;
  for (int k = 0; k < kEepromBlocks; ++k) {
    const auto [first, end] = written_bytes(k);
    if (!std::equal(a.begin() + first, a.begin() + end, b.begin() + first)) blocks.push_back(k);
  }
  return blocks;
}

int differing_bytes(const EepromImage& a, const EepromImage& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

std::string reads_text(int n) { return n == 1 ? "1 read" : std::to_string(n) + " reads"; }

}  // namespace

EepromBlock eeprom_block(EepromDirection direction, int block) {
  const bool read = direction == EepromDirection::Read;
  if (block <= 0) {
    if (read) return {0, kEepromImageBlockSize, 0, kBlockZeroReplyOffset};
    return {0, kEepromImageBlockSize - kEepromImageShift, kEepromImageShift, 0};
  }
  block = std::min(block, kLastBlock);
  const auto address = static_cast<std::uint16_t>(kEepromImageBlockSize * block - kEepromImageShift);
  const auto count = static_cast<std::uint16_t>(block == kLastBlock ? kEepromImageBlockSize - 1
                                                                    : kEepromImageBlockSize);
  return {address, count, kEepromImageBlockSize * block, read ? kReplyDataOffset : 0};
}

int encode_eeprom_block(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                        Command code, std::uint16_t address, std::uint16_t count,
                        std::span<const std::uint8_t> data) {
  FrameWriter w(buffer);
  w.header(version, code).mac(mac).u16be(address).u16be(count);
  if (code == cmd::EepromWrite) w.bytes(data.first(std::min<std::size_t>(data.size(), count)));
  return w.seal();
}

EepromTransfer::~EepromTransfer() {
  if (repeat_wait_ != 0) engine_.scheduler().cancel(repeat_wait_);
}

bool EepromTransfer::start_save(const TTVKDevice& device, ImageWriter writer, SaveEnded ended) {
  report_.log_line("EEPROM save started");
  target_ = {device.protocol_version, device.mac, device.product_id, device.ip_text};
  job_ = Job::Save;
  resends_left_ = timeout_resends;
  writer_ = std::move(writer);
  ended_ = std::move(ended);
  image_.fill(0);
  trusted_reads_.clear();
  reads_ = 0;
  writes_ = 0;
  if (!start_read()) {
    // The platform's box has said why; the save ends here.
    SaveEnded ended_now = std::move(ended_);
    ended_ = nullptr;
    end_with(Outcome::failed(engine_.last_socket_error()));
    if (ended_now) ended_now(false);
    return false;
  }
  return true;
}

bool EepromTransfer::start_restore(const TTVKDevice& device, std::span<const std::uint8_t> file,
                                   const std::string& file_name) {
  if (file.size() < image_.size()) {
    // Restoring the missing bytes from whatever the last transfer left in
    // memory would write garbage into the device.
    const std::string text = "File '" + file_name + "' holds " + std::to_string(file.size()) +
                             " bytes, an EEPROM image " + std::to_string(kEepromImageSize) +
                             ". Nothing was written to the device.";
    report_.error_box(text);
    end_with(Outcome::refused(text));
    return false;
  }
  std::copy_n(file.begin(), image_.size(), image_.begin());
  if (!std::equal(device.mac.begin(), device.mac.end(), image_.begin()))
    report_.log_line("The EEPROM image was saved from " + format_mac(image_.data()) +
                     ", not from the selected device " + format_mac(device.mac));
  report_.log_line("EEPROM restore started");
  report_.log_line("Restoring the EEPROM from " + file_name);
  target_ = {device.protocol_version, device.mac, device.product_id, device.ip_text};
  job_ = Job::Restore;
  resends_left_ = timeout_resends;
  file_name_ = file_name;
  writer_ = nullptr;
  ended_ = nullptr;
  reads_ = 0;
  writes_ = 0;
  ++writes_;
  if (!start_pass(cmd::EepromWrite, every_block())) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  return true;
}

bool EepromTransfer::start_pass(Command code, std::vector<int> blocks) {
  drop_held();
  blocks_ = std::move(blocks);
  pass_position_ = 0;
  block_nr_ = blocks_.front();
  failed_blocks_ = 0;
  code_ = code;
  mode_ = EepromMode::Idle;
  if (!send_block(code)) return false;
  mode_ = code == cmd::EepromWrite ? EepromMode::Restoring : EepromMode::Saving;
  arm_pass_timeout(code);
  return true;
}

bool EepromTransfer::start_read() {
  ++reads_;
  read_.fill(0);
  read_doubtful_ = false;
  last_taken_.clear();
  round_trip_ = 0;
  return start_pass(cmd::EepromRead, every_block());
}

void EepromTransfer::arm_pass_timeout(Command code) {
  // One timeout for the whole pass: it is not armed again per block. A
  // fresh countdown also when the last pass had the same interval.
  engine_.stop_waiting();
  engine_.arm_timeout(code);
  pass_deadline_ = engine_.scheduler().tick_ms() + engine_.timeout_of(code);
}

bool EepromTransfer::send_block(Command code) {
  const EepromDirection direction =
      code == cmd::EepromWrite ? EepromDirection::Write : EepromDirection::Read;
  const EepromBlock block = eeprom_block(direction, block_nr_);
  if (!engine_.prepare_socket(code, target_.product_id, target_.ip)) return false;
  std::array<std::uint8_t, kBlockSendBufferSize> buffer{};
  std::span<const std::uint8_t> data;
  if (direction == EepromDirection::Write)
    data = std::span<const std::uint8_t>(image_).subspan(static_cast<std::size_t>(block.image_offset),
                                                         block.count);
  const int length =
      encode_eeprom_block(buffer, target_.version, target_.mac, code, block.address, block.count, data);
  engine_.begin(*this, code);
  engine_.transmit(buffer, length);
  block_sent_ = engine_.scheduler().tick_ms();
  return true;
}

ReplyRule EepromTransfer::reply_rule(Command pending) const {
  using From = ReplyRule::From;
  if (pending == cmd::EepromWrite)
    return {mode_ == EepromMode::Restoring ? From::AnyDevice : From::Nobody, cmd::EepromWrite, cmd::None,
            false, false, true};
  // The wait runs for the whole pass: each block's step sends the next.
  return {mode_ == EepromMode::Restoring ? From::Nobody : From::AnyDevice, cmd::EepromRead, cmd::None,
          mode_ == EepromMode::Idle, false, true};
}

StepOutcome EepromTransfer::on_reply(const Datagram& reply) {
  // A reply after the last block, or after a transfer that stopped, is no
  // longer ours to store.
  if (mode_ == EepromMode::Saving && reply.command() == cmd::EepromRead)
    read_step(reply);
  else if (mode_ == EepromMode::Restoring && reply.command() == cmd::EepromWrite)
    write_step(reply);
  return StepOutcome::Done;
}

void EepromTransfer::next_block() {
  if (pass_position_ + 1 < blocks_.size()) {
    block_nr_ = blocks_[++pass_position_];
    if (!send_block(code_)) pass_stopped_halfway();
    return;
  }
  engine_.stop_waiting();
  mode_ = EepromMode::Idle;
  if (code_ == cmd::EepromRead)
    read_ended();
  else
    write_ended();
}

void EepromTransfer::pass_stopped_halfway() {
  // The socket could not be opened again (the platform's message has been
  // shown): the transfer ends here, a save without a file.
  engine_.stop_waiting();
  drop_held();
  mode_ = EepromMode::Idle;
  const std::string progress = std::to_string(pass_position_) + " of " + std::to_string(blocks_.size()) + " blocks";
  if (job_ == Job::Save) {
    end_save(Outcome::failed("EEPROM not saved: the transfer stopped after " + progress + "."));
  } else {
    end_restore(Outcome::failed("EEPROM restore stopped after " + progress + "."));
  }
}

// ---- reading ----

void EepromTransfer::read_step(const Datagram& reply) {
  const bool error = reply.length == kErrorReplyLength && reply.at(11) != 0;
  const int awaited = block_nr_ == kLastBlock ? kLastReplyLength : kBlockReplyLength;
  if (!error) {
    const bool same_as_before = std::equal(last_taken_.begin(), last_taken_.end(), reply.bytes,
                                           reply.bytes + reply.length);
    if (!last_taken_.empty() && same_as_before) {
      // A repeat of the block before, or the same bytes in this block.
      if (reply.length == awaited) hold_repeat(reply);
      return;
    }
    if (block_nr_ != kLastBlock && reply.length == kLastReplyLength) return;  // a stale last block
    if (block_nr_ == kLastBlock && reply.length == kBlockReplyLength) {
      // More replies came than blocks were asked for: one of them was taken
      // for the wrong block.
      read_doubtful_ = true;
      return;
    }
  }
  // Another reply while one was held: the held one was a repeat.
  drop_held();
  take_block(reply, engine_.scheduler().tick_ms());
}

void EepromTransfer::hold_repeat(const Datagram& reply) {
  if (repeat_wait_ != 0) return;  // one more copy of the one held
  held_.bytes.fill(0);
  std::copy_n(reply.bytes, reply.length, held_.bytes.begin());
  held_.length = reply.length;
  held_.arrived = engine_.scheduler().tick_ms();
  const std::uint32_t wait = std::min(2 * round_trip_ + kEepromRepeatMarginMs, kEepromRepeatWaitCapMs);
  repeat_wait_ = engine_.scheduler().call_after(wait, [this] {
    repeat_wait_ = 0;
    repeat_wait_over();
  });
  // The wait does not count against the device's time for the pass.
  if (engine_.timeout_of(code_) == 0) return;
  pass_deadline_ += wait;
  const std::uint32_t left = pass_deadline_ - engine_.scheduler().tick_ms();
  if (left == engine_.timer1().interval()) engine_.stop_waiting();
  engine_.wait(left);
}

void EepromTransfer::repeat_wait_over() {
  // Nothing else came: the block holds the same bytes as the one before.
  if (mode_ != EepromMode::Saving || engine_.current_operation() != this ||
      engine_.pending_op() != cmd::EepromRead || !engine_.busy())
    return;
  const KeptReply held = held_;
  take_block(held.datagram(), held.arrived);
}

void EepromTransfer::drop_held() {
  if (repeat_wait_ != 0) engine_.scheduler().cancel(repeat_wait_);
  repeat_wait_ = 0;
}

void EepromTransfer::take_block(const Datagram& reply, std::uint32_t arrived) {
  const EepromBlock block = eeprom_block(EepromDirection::Read, block_nr_);
  if (reply.length == kErrorReplyLength && reply.at(11) != 0) {
    report_.log_line("got TVK Error " + std::to_string(reply.at(11)));
    ++failed_blocks_;
  } else if (reply.length < reply_length(block.count)) {
    // Bytes the reply does not carry would be stored as zeros: a backup
    // with holes that nobody notices.
    report_.log_line("EEPROM block " + std::to_string(block_nr_) + " came short: " +
                     std::to_string(reply.length) + " bytes");
    ++failed_blocks_;
  }
  // The bytes are stored like data even from an error reply; such a save
  // ends without a file.
  for (int i = 0; i < kEepromImageBlockSize; ++i)
    read_[static_cast<std::size_t>(block.image_offset + i)] = reply.at(block.reply_offset + i);
  last_taken_.assign(reply.bytes, reply.bytes + reply.length);
  round_trip_ = arrived - block_sent_;
  next_block();
}

void EepromTransfer::read_ended() {
  drop_held();
  if (job_ == Job::Save)
    save_read_ended();
  else
    restore_read_ended();
}

void EepromTransfer::save_read_ended() {
  if (failed_blocks_ > 0) {
    end_save(Outcome::refused("EEPROM not saved: the device reported an error for " +
                              blocks_text(failed_blocks_) + "."));
    return;
  }
  if (!read_doubtful_) {
    for (const EepromImage& earlier : trusted_reads_) {
      if (earlier != read_) continue;
      image_ = read_;
      finish_save();
      return;
    }
  }
  if (reads_ >= kMaxEepromReads) {
    end_save(Outcome::failed("EEPROM not saved: " + reads_text(reads_) +
                             " of the EEPROM did not give the same data twice, so no backup could be "
                             "proven. The connection to the device loses or repeats datagrams; "
                             "try again, closer to the device if you can."));
    return;
  }
  if (reads_ == 1) {
    report_.log_line("Verifying the EEPROM backup: reading the EEPROM a second time...");
  } else if (read_doubtful_) {
    report_.log_line("The EEPROM read got more replies than it asked for: reading it once more...");
  } else if (!trusted_reads_.empty()) {
    const int bytes = differing_bytes(read_, trusted_reads_.back());
    report_.log_line("The EEPROM read differently (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                     " differ): reading it once more...");
  } else {
    report_.log_line("Reading the EEPROM once more...");
  }
  if (!read_doubtful_) trusted_reads_.push_back(read_);
  if (!start_read()) pass_stopped_halfway();
}

void EepromTransfer::finish_save() {
  const ImageStored stored = writer_ ? writer_(image_) : ImageStored{"no file chosen", {}};
  if (!stored.error.empty()) {
    end_save(Outcome::failed("EEPROM not saved: " + stored.error));
    return;
  }
  report_.log_line("save EEPROM completed");
  Outcome saved = Outcome::done("save EEPROM completed");
  saved.file = stored.path;
  end_save(saved);
}

void EepromTransfer::end_save(const Outcome& outcome) {
  // A save that did not end with its file says why in a box; a timeout has
  // said so already.
  if (!outcome.ok() && outcome.status != OutcomeStatus::TimedOut) report_.error_box(outcome.text);
  // Taken first: what runs next may start another transfer.
  SaveEnded ended = std::move(ended_);
  ended_ = nullptr;
  end_with(outcome);
  if (ended) ended(outcome.ok());
}

// ---- restoring ----

void EepromTransfer::write_step(const Datagram& reply) {
  if (reply.status() != 0) {
    report_.log_line("got TVK Error " + std::to_string(reply.status()));
    ++failed_blocks_;
  }
  next_block();
}

void EepromTransfer::write_ended() {
  if (failed_blocks_ > 0) {
    end_restore(Outcome::failed("EEPROM restore not completed cleanly: the device reported an error for " +
                                blocks_text(failed_blocks_) + "."));
    return;
  }
  if (writes_ == 1) report_.log_line("Verifying the EEPROM restore: reading the EEPROM back...");
  if (!start_read()) pass_stopped_halfway();
}

void EepromTransfer::restore_read_ended() {
  if (failed_blocks_ > 0) {
    end_restore(Outcome::failed("EEPROM restore not verified: the device reported an error for " +
                                blocks_text(failed_blocks_) + " when they were read back."));
    return;
  }
  const std::vector<int> differing = differing_blocks(read_, image_);
  if (differing.empty() && !read_doubtful_) {
    finish_restore();
    return;
  }
  // Each write pass is read back: a rewrite needs a read left after it.
  if (!differing.empty() && writes_ < kMaxEepromWrites && reads_ < kMaxEepromReads) {
    report_.log_line(std::to_string(differing.size()) + " of " + std::to_string(kEepromBlocks) +
                     " blocks read back differ from the file: writing them again...");
    ++writes_;
    if (!start_pass(cmd::EepromWrite, differing)) pass_stopped_halfway();
    return;
  }
  if (differing.empty() && reads_ < kMaxEepromReads) {
    report_.log_line("The EEPROM read got more replies than it asked for: reading it back once more...");
    if (!start_read()) pass_stopped_halfway();
    return;
  }
  end_restore(Outcome::failed(
      "EEPROM restore failed: after " + std::to_string(writes_) + " writes the device's EEPROM could not be "
      "shown to hold " + file_name_ + " (" + std::to_string(differing.size()) + " of " +
      std::to_string(kEepromBlocks) + " blocks read back differ). Do not use the device before its "
      "EEPROM has been restored; try again, closer to the device if you can."));
}

void EepromTransfer::finish_restore() {
  report_.log_line("restore EEPROM completed");
  end_restore(Outcome::done("restore EEPROM completed"));
}

void EepromTransfer::end_restore(const Outcome& outcome) {
  if (!outcome.ok() && outcome.status != OutcomeStatus::TimedOut) report_.error_box(outcome.text);
  end_with(outcome);
}

void EepromTransfer::on_timeout() {
  // The mode stays: the socket is closed, so no further block arrives.
  drop_held();
  if (resends_left_ > 0 && mode_ != EepromMode::Idle) {
    --resends_left_;
    report_.log_line("EEPROM block " + std::to_string(block_nr_) + ": no answer, sent again");
    if (!send_block(code_)) return pass_stopped_halfway();
    arm_pass_timeout(code_);
    return;
  }
  const char* text = code_ == cmd::EepromWrite ? "'write EEprom' caused Timeout!"
                                               : "'read EEprom' caused Timeout!";
  report_.error_box(text);
  if (job_ == Job::Save) {
    end_save(Outcome::timed_out(text));
    return;
  }
  if (code_ == cmd::EepromRead) {
    // The blocks were written, but nobody knows whether they hold the file.
    report_.log_line("The EEPROM restore could not be verified: reading it back caused a timeout.");
    end_with(Outcome::timed_out(std::string("EEPROM restore not verified: ") + text));
    return;
  }
  end_with(Outcome::timed_out(text));
}

}  // namespace tvk
