#pragma once
// What a simulated device keeps besides its search-reply profile: the
// switches a test or a device description sets to make it refuse, stay
// silent or answer late, its flash, its IO ports and what it was asked.
// Plain data; the command handlers of SimDevice read and change it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "sim/text_fields.h"

namespace tvk::sim {

using Bytes = std::vector<std::uint8_t>;

// Status bytes a device answers with (byte 11 of most replies, byte 13 of a
// version-4 page acknowledgement). A switch can make any command answer
// another non-zero status; these are the ones the device picks itself.
inline constexpr std::uint8_t kStatusDone = 0;
inline constexpr std::uint8_t kEepromRangeError = 1;  // block outside the EEPROM or too long
inline constexpr std::uint8_t kStatusAlreadyBranded = 1;
inline constexpr std::uint8_t kStatusFirmwareChecksumBad = 1;
inline constexpr std::uint8_t kStatusRefusedPage = 1;
// The request's length does not fit the command (and version).
inline constexpr std::uint8_t kStatusBadLength = 0xE1;
// A page write before an accepted prepare.
inline constexpr std::uint8_t kStatusNotPrepared = 0xE2;
// A page number beyond the count the prepare announced.
inline constexpr std::uint8_t kStatusPageOutOfRange = 0xE3;

inline constexpr std::size_t kIoPortCount = 4;  // P0 to P3
inline constexpr std::uint8_t kIoPortResetValue = 0xFF;
inline constexpr std::uint8_t kErasedFlashByte = 0xFF;

// A page the device refuses, and the status it refuses it with.
struct RefusedPage {
  std::uint16_t page = 0;
  std::uint8_t status = kStatusRefusedPage;
};

struct DeviceSwitches {
  // Commands answered with this status instead of 0; the device then does
  // nothing else. Taken by save configuration (2), firmware prepare (3),
  // page write (4), factory reset (5), set MAC (10), format (12), EEPROM
  // write (14); for an EEPROM read (13) it is the code of a 13-byte error
  // reply.
  std::map<std::uint8_t, std::uint8_t> answer_status;
  // Commands the device carries out without answering.
  std::set<std::uint8_t> no_answer;
  // Milliseconds the device takes before it answers a command.
  std::map<std::uint8_t, std::uint32_t> answer_delay_ms;
  std::optional<RefusedPage> refused_page;
  // 13-byte page acknowledgements: the status at byte 11, no page number.
  bool short_page_ack = false;
  // A branded device refuses set MAC with branded_status; a successful
  // branding makes it branded.
  bool branded = false;
  std::uint8_t branded_status = kStatusAlreadyBranded;
  // Enter firmware: the boot loader finds the firmware broken, stays and
  // says so, whatever the flash holds.
  bool fw_checksum_bad = false;
  // Enter firmware: the check passes and the boot loader starts the
  // firmware without a word, but the firmware never comes up: from then on
  // the device answers nothing at all, searches included.
  bool fw_hangs = false;
  // A device that shares its MAC with another simulated device on purpose
  // (a cloned or wrongly branded one); the check for a MAC used twice
  // lets it pass.
  bool shared_mac = false;
};

// The flash as the boot loader fills it: a prepare erases it and announces
// the page count and the image's XOR; page writes fill it.
struct FlashMemory {
  std::uint16_t page_size = 0;  // 128 (Atmel family) or 512
  bool prepared = false;
  std::uint16_t announced_pages = 0;
  std::uint8_t announced_xor = 0;
  std::map<std::uint16_t, Bytes> pages;       // page number -> data last written
  std::map<std::uint16_t, int> write_counts;  // page number -> accepted writes since the prepare
  int page_writes = 0;                        // accepted writes since the prepare
  int prepares = 0;                           // accepted prepares in all

  // Pages 0 to announced_pages - 1 end to end; bytes of pages never
  // written read as erased flash.
  Bytes image() const;
  int write_count(std::uint16_t page) const;
  // Some page was written more than once since the prepare.
  bool has_rewritten_page() const;
  // Every announced page written, and their bytes XOR to the announced value.
  bool checksum_matches() const;
  // The XOR of image(): what the boot loader compares with announced_xor
  // before it starts the firmware. An erased page XORs to 0, so a missing
  // page whose bytes XOR to 0 (an all-zero padding page) goes unnoticed.
  std::uint8_t image_xor() const;
};

// What a family-2 image says about itself: the identification block behind
// the marker 0x47110815 (stored low byte first), with the product at
// marker + 8 and the version at + 9 and + 10.
struct FirmwareIdentity {
  std::uint8_t product = 0;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// The first marker that starts before the image's last four bytes; bytes
// of the block beyond the image read as 0.
std::optional<FirmwareIdentity> find_firmware_identity(const Bytes& image);

// One IO port: what was last written, and the pins that are inputs and read
// their level instead.
struct IoPort {
  std::uint8_t latch = kIoPortResetValue;
  std::uint8_t input_mask = 0;
  std::uint8_t input_levels = kIoPortResetValue;
  std::uint8_t read() const {
    return static_cast<std::uint8_t>((latch & ~input_mask) | (input_levels & input_mask));
  }
};

// The date bytes of the last accepted branding, as sent: day, month, year + 48.
struct BrandDate {
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t year = 0;
};

// The settings a save configuration writes and a factory reset restores.
struct NetworkSettings {
  Ipv4 ip{};
  Ipv4 netmask{};
  Ipv4 gateway{};
  std::uint8_t flags = 0;
  std::uint16_t http_port = 80;
  std::uint8_t link_mode = 0;
};

}  // namespace tvk::sim
