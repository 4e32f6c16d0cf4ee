#pragma once
// Copying a device's EEPROM to an image file and back ("Save EEProm",
// "Restore EEProm"): sixteen block reads (command 13) or block writes
// (command 14) through the boot loader, each block sent from the handling
// of the previous block's reply, under one timeout for the whole transfer.
//
// The image is 8192 bytes: the 6-byte MAC field of the first read reply,
// then EEPROM addresses 0 to 8184, then the checksum byte of the last read
// reply. Image block k (512 bytes) therefore holds EEPROM addresses
// 512k - 6 onwards; the first block reads 512 bytes from address 0 but
// keeps only 506 of them behind the MAC, and the last block is one byte
// short.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "discovery/tvk_udp.h"
#include "protocol/command_codes.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

inline constexpr int kEepromImageSize = 8192;
inline constexpr int kEepromBlocks = 16;
inline constexpr int kEepromImageBlockSize = 512;
// Bytes of the image before EEPROM address 0: the MAC of the first reply.
inline constexpr int kEepromImageShift = 6;

using EepromImage = std::array<std::uint8_t, kEepromImageSize>;

enum class EepromDirection { Read, Write };

// One block of the plan, the same addresses in both directions.
struct EepromBlock {
  std::uint16_t address = 0;  // EEPROM address
  std::uint16_t count = 0;    // bytes read or written
  // Write: the image offset of the bytes sent. Read: where the 512 stored
  // reply bytes go, starting at reply byte reply_offset.
  int image_offset = 0;
  int reply_offset = 0;  // read only
};
EepromBlock eeprom_block(EepromDirection direction, int block);

// The block request in a zeroed buffer: header with `code` (13 or 14), the
// MAC, address and count high byte first, for a write the `data`, then the
// checksum. 16 bytes for a read, 16 + count for a write.
int encode_eeprom_block(std::span<std::uint8_t> buffer, std::uint8_t version, const Mac& mac,
                        Command code, std::uint16_t address, std::uint16_t count,
                        std::span<const std::uint8_t> data);

class EepromTransfer final : public Operation {
 public:
  // Stores a finished image (the backup file): the file written, or why it
  // could not be, in words for the user.
  struct ImageStored {
    std::string error;  // empty on success
    std::string path;   // the file written
  };
  using ImageWriter = std::function<ImageStored(std::span<const std::uint8_t> image)>;

  EepromTransfer(RequestEngine& engine, UserReport& report) : engine_(engine), report_(report) {}

  // How a save ended: true once the image went to its writer without an
  // error; false after the device's error, the writer's, a timeout or a
  // socket that could not be opened again (each already told the user).
  using SaveEnded = std::function<void(bool saved)>;

  // ReadEEProm1Click after the file dialog: reads the device's EEPROM; the
  // image goes to `writer` only when every block arrived without an error.
  // `ended` runs once when the save ends, as the last thing the transfer
  // does, also when nothing could be sent (the socket could not be
  // opened; false is returned then); a save that another operation
  // replaces before its end never calls it.
  bool start_save(const TTVKDevice& device, ImageWriter writer, SaveEnded ended = {});

  // WriteEEProm1Click after the file was read: writes the first 8192 bytes
  // of `file` back, and logs the name of the file they came from. A shorter
  // file is refused with a message and nothing is sent. False when nothing
  // was sent.
  bool start_restore(const TTVKDevice& device, std::span<const std::uint8_t> file,
                     const std::string& file_name);

  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;
  EepromMode eeprom_mode() const override { return mode_; }

  const EepromImage& image() const { return image_; }
  int block_nr() const { return block_nr_; }

 private:
  // What the transfer needs of the device, copied at the start so that a
  // new search cannot change the target halfway.
  struct Target {
    std::uint8_t version = 0;
    Mac mac{};
    std::uint16_t product_id = 0;
    std::string ip;
  };

  bool send_block(Command code);
  void read_step(const Datagram& reply);
  void write_step(const Datagram& reply);
  void finish_save();
  void end_save(const Outcome& outcome);
  void finish_restore();

  RequestEngine& engine_;
  UserReport& report_;
  EepromImage image_{};
  EepromMode mode_ = EepromMode::Idle;
  Command code_ = cmd::None;  // 13 while saving, 14 while restoring
  int block_nr_ = 0;
  int failed_blocks_ = 0;  // blocks the device reported an error for
  Target target_;
  ImageWriter writer_;
  SaveEnded ended_;
};

}  // namespace tvk
