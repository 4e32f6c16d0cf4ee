#include "operations/eeprom_transfer.h"

#include <algorithm>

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

std::string blocks_text(int failed) {
  return std::to_string(failed) + " of " + std::to_string(kEepromBlocks) + " blocks";
}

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

bool EepromTransfer::start_save(const TTVKDevice& device, ImageWriter writer, SaveEnded ended) {
  report_.log_line("EEPROM save started");
  target_ = {device.protocol_version, device.mac, device.product_id, device.ip_text};
  writer_ = std::move(writer);
  ended_ = std::move(ended);
  image_.fill(0);
  block_nr_ = 0;
  failed_blocks_ = 0;
  code_ = cmd::EepromRead;
  if (!send_block(cmd::EepromRead)) {
    // The platform's box has said why; the save ends here.
    SaveEnded ended_now = std::move(ended_);
    ended_ = nullptr;
    end_with(Outcome::failed(engine_.last_socket_error()));
    if (ended_now) ended_now(false);
    return false;
  }
  mode_ = EepromMode::Saving;
  // One timeout for the whole transfer: it is not armed again per block.
  engine_.arm_timeout(cmd::EepromRead);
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
  writer_ = nullptr;
  ended_ = nullptr;
  block_nr_ = 0;
  failed_blocks_ = 0;
  code_ = cmd::EepromWrite;
  if (!send_block(cmd::EepromWrite)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  mode_ = EepromMode::Restoring;
  engine_.arm_timeout(cmd::EepromWrite);
  return true;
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
  return true;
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

void EepromTransfer::read_step(const Datagram& reply) {
  const EepromBlock block = eeprom_block(EepromDirection::Read, block_nr_);
  if (reply.length == kErrorReplyLength && reply.at(11) != 0) {
    report_.log_line("got TVK Error " + std::to_string(reply.at(11)));
    ++failed_blocks_;
  } else if (reply.length < kReplyDataOffset + block.count + 1) {
    // Bytes the reply does not carry would be stored as zeros: a backup
    // with holes that nobody notices.
    report_.log_line("EEPROM block " + std::to_string(block_nr_) + " came short: " +
                     std::to_string(reply.length) + " bytes");
    ++failed_blocks_;
  }
  // The bytes are stored like data even from an error reply; such a save
  // ends without a file.
  for (int i = 0; i < kEepromImageBlockSize; ++i)
    image_[static_cast<std::size_t>(block.image_offset + i)] = reply.at(block.reply_offset + i);

  if (block_nr_ < kLastBlock) {
    ++block_nr_;
    if (!send_block(cmd::EepromRead)) {
      // The socket could not be opened again (the platform's message has
      // been shown): the transfer ends here, without a file.
      engine_.stop_waiting();
      mode_ = EepromMode::Idle;
      end_save(Outcome::failed("EEPROM not saved: the transfer stopped after " +
                               std::to_string(block_nr_) + " of " + std::to_string(kEepromBlocks) +
                               " blocks."));
    }
    return;
  }
  engine_.stop_waiting();
  mode_ = EepromMode::Idle;
  finish_save();
}

void EepromTransfer::finish_save() {
  if (failed_blocks_ > 0) {
    end_save(Outcome::refused("EEPROM not saved: the device reported an error for " +
                              blocks_text(failed_blocks_) + "."));
    return;
  }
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

void EepromTransfer::write_step(const Datagram& reply) {
  if (reply.status() != 0) {
    report_.log_line("got TVK Error " + std::to_string(reply.status()));
    ++failed_blocks_;
  }
  if (block_nr_ < kLastBlock) {
    ++block_nr_;
    if (!send_block(cmd::EepromWrite)) {
      engine_.stop_waiting();
      mode_ = EepromMode::Idle;
      const std::string text = "EEPROM restore stopped after " + std::to_string(block_nr_) + " of " +
                               std::to_string(kEepromBlocks) + " blocks.";
      report_.error_box(text);
      end_with(Outcome::failed(text));
    }
    return;
  }
  engine_.stop_waiting();
  mode_ = EepromMode::Idle;
  finish_restore();
}

void EepromTransfer::finish_restore() {
  if (failed_blocks_ > 0) {
    const std::string text = "EEPROM restore not completed cleanly: the device reported an error for " +
                             blocks_text(failed_blocks_) + ".";
    report_.error_box(text);
    end_with(Outcome::failed(text));
    return;
  }
  report_.log_line("restore EEPROM completed");
  end_with(Outcome::done("restore EEPROM completed"));
}

void EepromTransfer::on_timeout() {
  // The mode stays: the socket is closed, so no further block arrives.
  const char* text = code_ == cmd::EepromWrite ? "'write EEprom' caused Timeout!"
                                               : "'read EEprom' caused Timeout!";
  report_.error_box(text);
  if (code_ == cmd::EepromRead)
    end_save(Outcome::timed_out(text));
  else
    end_with(Outcome::timed_out(text));
}

}  // namespace tvk
