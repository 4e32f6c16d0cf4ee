#pragma once
// A simulated device as the tool sees it: what it reports in a search reply,
// the name it announces with command 8, and its EEPROM. handle() answers one
// request datagram; every command is a handler in a table, so further
// commands are added one at a time with set_command_handler().

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "sim/text_fields.h"

namespace tvk::sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kEepromSize = 8192;
inline constexpr std::uint8_t kErasedByte = 0xFF;
inline constexpr int kEepromNameAddress = 40;
inline constexpr std::size_t kEepromNameLength = 32;
inline constexpr std::size_t kDeviceNameLength = 15;
inline constexpr std::uint8_t kNoFirmwarePart = 255;  // v4: firmware 255.255 = none
inline constexpr int kMaxEepromReadCount = 1024;
inline constexpr std::uint8_t kEepromRangeError = 1;

// Everything a device reports about itself.
struct DeviceProfile {
  std::uint8_t protocol_version = 4;
  std::uint16_t product_id = 49;
  bool bootloader_mode = false;
  std::uint8_t bl_major = 2;
  std::uint8_t bl_minor = 7;
  std::uint8_t fw_major = 1;
  std::uint8_t fw_minor = 5;
  std::uint8_t variant_count = 0;  // sent by versions 2 and 3 only
  Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  Ipv4 ip{127, 0, 1, 1};
  Ipv4 netmask{255, 0, 0, 0};
  Ipv4 gateway{127, 0, 0, 1};
  std::uint8_t flags = 0;
  std::uint16_t http_port = 80;  // sent by versions 3 and 4
  std::uint8_t link_mode = 0;    // sent by version 4 only
  std::uint8_t link_status = 0;  // sent by version 4 only
  std::string name;              // announced with command 8, at most 15 characters
};

// A checked request as a command handler sees it; bytes beyond its length
// read as 0.
struct Request {
  std::span<const std::uint8_t> bytes;
  std::uint8_t at(std::size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
  std::uint8_t command() const { return at(4); }
  std::uint16_t word_at(std::size_t i) const {
    return static_cast<std::uint16_t>(at(i) << 8 | at(i + 1));
  }
};

class SimDevice {
 public:
  using Replies = std::vector<Bytes>;
  using CommandHandler = std::function<Replies(SimDevice& device, const Request& request)>;

  explicit SimDevice(DeviceProfile profile = {});

  DeviceProfile& profile() { return profile_; }
  const DeviceProfile& profile() const { return profile_; }
  const Mac& mac() const { return profile_.mac; }
  std::string ip_text() const { return ipv4_text(profile_.ip); }

  std::span<std::uint8_t> eeprom() { return eeprom_; }
  std::span<const std::uint8_t> eeprom() const { return eeprom_; }
  // Writes the name the tool's name query reads: EEPROM bytes 40 to 71,
  // zero-padded, cut at 32 characters.
  void set_eeprom_name(std::string_view name);

  // The replies to one request. Requests with a bad frame or checksum, for
  // another MAC, or with a command the device does not know get none.
  Replies handle(const std::uint8_t* bytes, int length);

  // Installs (or with an empty handler removes) the answer to a command.
  void set_command_handler(std::uint8_t command, CommandHandler handler);

  // The datagrams the device builds on its own.
  Bytes search_reply() const;
  Bytes name_datagram() const;

  // Header and MAC of a reply with this command, in the device's version;
  // handlers append their data and seal it.
  Bytes start_reply(std::uint8_t command) const;
  static Bytes seal(Bytes reply);

 private:
  static Replies answer_search(SimDevice& device, const Request& request);
  static Replies answer_eeprom_read(SimDevice& device, const Request& request);
  bool addressed_to_me(const Request& request) const;

  DeviceProfile profile_;
  std::array<std::uint8_t, kEepromSize> eeprom_;
  std::map<std::uint8_t, CommandHandler> handlers_;
};

}  // namespace tvk::sim
