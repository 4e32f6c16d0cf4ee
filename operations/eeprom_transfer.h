#pragma once
// Copying a device's EEPROM to an image file and back ("Save EEProm",
// "Restore EEProm"): passes of sixteen block reads (command 13) or block
// writes (command 14) through the boot loader, each block sent from the
// handling of the previous block's reply, under one timeout for each pass.
//
// Read replies carry no block number and write acknowledgements name no
// block, so a repeated or late reply can be taken for the next block: a
// saved image with a block shifted, a restore that ends with a block never
// written. A transfer therefore succeeds only once its data are proven:
//  - a save reads the EEPROM again and succeeds when two reads agree, with
//    at most kMaxEepromReads reads; nothing is written before that;
//  - a restore reads back what it wrote and succeeds when the device holds
//    the file; blocks that differ are written again and read back, with at
//    most kMaxEepromWrites write passes and kMaxEepromReads read-backs.
// Within a read pass a reply byte for byte the same as the one taken for
// the block before is held for about two round trips: another reply in
// that time shows it was a repeat, none that the two blocks hold the same
// bytes. Of the other replies, one of the last block's length while another
// block is awaited is a stale answer and is passed over; one of the other
// blocks' length while the last block is awaited shows that the pass took
// a reply meant for another request, so its image is not trusted.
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
#include <vector>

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

// Reads of the whole EEPROM a save or a restore makes at most. A read
// takes at most one timeout (1 s by default); two reads that agree prove a
// save, so up to two more reads give a save whose first two reads were
// disturbed its chance, and a device that never answers the same twice
// fails within a few seconds instead of keeping the technician waiting.
inline constexpr int kMaxEepromReads = 4;
// Write passes of a restore at most: the first, then two for the blocks
// that read back differently.
inline constexpr int kMaxEepromWrites = 3;
// The wait of a reply that repeats the block before. A repeat arrives
// together with its original, the block's own reply one round trip after
// it: twice the round trip of the block before, plus a margin for a clock
// that counts whole milliseconds, tells the two apart. One late reply must
// not slow the rest of the transfer down, hence the cap; a repeat that
// passes it is caught by the comparison of the reads.
inline constexpr std::uint32_t kEepromRepeatMarginMs = 2;
inline constexpr std::uint32_t kEepromRepeatWaitCapMs = 100;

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
  ~EepromTransfer() override;
  EepromTransfer(const EepromTransfer&) = delete;
  EepromTransfer& operator=(const EepromTransfer&) = delete;

  // How a save ended: true once the image went to its writer without an
  // error; false after the device's error, the writer's, a timeout or a
  // socket that could not be opened again (each already told the user).
  using SaveEnded = std::function<void(bool saved)>;

  // ReadEEProm1Click after the file dialog: reads the device's EEPROM until
  // two reads agree; the image goes to `writer` only then, when every block
  // arrived without an error.
  // `ended` runs once when the save ends, as the last thing the transfer
  // does, also when nothing could be sent (the socket could not be
  // opened; false is returned then); a save that another operation
  // replaces before its end never calls it.
  bool start_save(const TTVKDevice& device, ImageWriter writer, SaveEnded ended = {});

  // WriteEEProm1Click after the file was read: writes the first 8192 bytes
  // of `file` back, reads them back and writes again what differs, and logs
  // the name of the file they came from. A shorter file is refused with a
  // message and nothing is sent. False when nothing was sent.
  bool start_restore(const TTVKDevice& device, std::span<const std::uint8_t> file,
                     const std::string& file_name);

  // Block replies carry no device's say: any device's read reply answers a
  // save (and, once the save is over, ends the wait), a write reply only a
  // restore.
  ReplyRule reply_rule(Command pending) const override;
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;
  EepromMode eeprom_mode() const { return mode_; }

  // Blocks sent again, in one transfer, after the device fell silent,
  // before a timeout ends it. The window has none (the first timeout ends
  // the transfer with its box); a batch nobody watches may resend: the
  // reads that must agree catch a late reply taken for the next block.
  int timeout_resends = 0;

  // The image saved, or the file being restored.
  const EepromImage& image() const { return image_; }
  int block_nr() const { return block_nr_; }
  // Reads and write passes of the transfer that runs or ran last.
  int reads() const { return reads_; }
  int writes() const { return writes_; }

 private:
  int resends_left_ = 0;  // of timeout_resends, in the transfer under way
  // What the transfer needs of the device, copied at the start so that a
  // new search cannot change the target halfway.
  struct Target {
    std::uint8_t version = 0;
    Mac mac{};
    std::uint16_t product_id = 0;
    std::string ip;
  };

  enum class Job { Save, Restore };
  // A reply kept as it came, for the wait of a repeat.
  struct KeptReply {
    std::array<std::uint8_t, kReceiveBufferSize> bytes{};
    int length = 0;
    std::uint32_t arrived = 0;  // tick
    Datagram datagram() const { return {bytes.data(), length}; }
  };

  bool send_block(Command code);
  // A pass over blocks_ from its first: false when the socket could not be
  // opened (nothing was sent then).
  bool start_pass(Command code, std::vector<int> blocks);
  bool start_read();
  void arm_pass_timeout(Command code);
  // Sends the pass's next block, or ends the pass after its last.
  void next_block();
  void pass_stopped_halfway();

  void read_step(const Datagram& reply);
  // The reply for the awaited block, arrived at that tick.
  void take_block(const Datagram& reply, std::uint32_t arrived);
  void hold_repeat(const Datagram& reply);
  void repeat_wait_over();
  void drop_held();
  void read_ended();
  void save_read_ended();
  void restore_read_ended();

  void write_step(const Datagram& reply);
  void write_ended();

  void finish_save();
  void end_save(const Outcome& outcome);
  void finish_restore();
  void end_restore(const Outcome& outcome);

  RequestEngine& engine_;
  UserReport& report_;
  Job job_ = Job::Save;
  EepromImage image_{};  // the image saved, or the file restored
  EepromMode mode_ = EepromMode::Idle;
  Command code_ = cmd::None;  // 13 while reading, 14 while writing
  std::vector<int> blocks_;   // the blocks of this pass, in order
  std::size_t pass_position_ = 0;
  int block_nr_ = 0;
  int failed_blocks_ = 0;  // blocks the device reported an error for
  std::uint32_t pass_deadline_ = 0;  // tick at which the pass times out
  std::uint32_t block_sent_ = 0;     // tick at which the block's request went out
  std::uint32_t round_trip_ = 0;     // of the block taken last
  // The read pass: its image, whether it took a reply meant for another
  // request, the reply taken last and the repeat held.
  EepromImage read_{};
  bool read_doubtful_ = false;
  std::vector<std::uint8_t> last_taken_;
  KeptReply held_;
  Scheduler::TaskId repeat_wait_ = 0;
  // Reads of a save that nothing showed doubtful, to compare the next with.
  std::vector<EepromImage> trusted_reads_;
  int reads_ = 0;
  int writes_ = 0;
  std::string file_name_;
  Target target_;
  ImageWriter writer_;
  SaveEnded ended_;
};

}  // namespace tvk
