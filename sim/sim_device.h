#pragma once
// A simulated device as the tool sees it: what it reports in a search reply,
// the name it announces with command 8, its EEPROM, flash and IO ports.
// handle() answers one request datagram; every command is a handler in a
// table, which set_command_handler() can replace. The switches make the
// device refuse, stay silent or answer late, command by command.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "sim/device_state.h"
#include "sim/text_fields.h"

namespace tvk::sim {

inline constexpr std::size_t kEepromSize = 8192;
inline constexpr std::uint8_t kErasedByte = 0xFF;
inline constexpr int kEepromNameAddress = 40;
inline constexpr std::size_t kEepromNameLength = 32;
inline constexpr std::size_t kDeviceNameLength = 15;
inline constexpr std::uint8_t kNoFirmwarePart = 255;  // v4: firmware 255.255 = none
// The longest EEPROM block a device reads or writes at once; the tool's
// block plan never asks for more.
inline constexpr int kMaxEepromBlockCount = 512;
// Boot loaders before 2.7 do not know enter firmware (command 15): they
// ignore it and stay.
inline constexpr std::uint16_t kFirstBootLoaderWithEnterFirmware = 0x0207;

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
  std::size_t size() const { return bytes.size(); }
  // Two bytes, high byte first.
  std::uint16_t word_at(std::size_t i) const {
    return static_cast<std::uint16_t>(at(i) << 8 | at(i + 1));
  }
  // Two bytes, low byte first.
  std::uint16_t little_word_at(std::size_t i) const {
    return static_cast<std::uint16_t>(at(i) | at(i + 1) << 8);
  }
};

// A request a device takes at all: "TVK", a version from 2 to 4, a command
// and the XOR checksum of everything before it, 6 bytes at least.
bool is_valid_frame(std::span<const std::uint8_t> bytes);

// A reply and how long the device takes before it sends it.
struct TimedReply {
  Bytes bytes;
  std::uint32_t delay_ms = 0;
};

class SimDevice {
 public:
  using Replies = std::vector<Bytes>;
  using CommandHandler = std::function<Replies(SimDevice& device, const Request& request)>;

  // The profile's network settings become the factory settings.
  explicit SimDevice(DeviceProfile profile = {});

  DeviceProfile& profile() { return profile_; }
  const DeviceProfile& profile() const { return profile_; }
  const Mac& mac() const { return profile_.mac; }
  std::string ip_text() const { return ipv4_text(profile_.ip); }

  DeviceSwitches& switches() { return switches_; }
  const DeviceSwitches& switches() const { return switches_; }
  const FlashMemory& flash() const { return flash_; }
  // Started a firmware that never came up (switch fw_hangs): the device
  // answers nothing any more.
  bool hung() const { return hung_; }
  IoPort& io_port(std::size_t port) { return io_ports_.at(port); }
  const IoPort& io_port(std::size_t port) const { return io_ports_.at(port); }

  // What a factory reset returns to; the current settings after
  // keep_settings_as_factory().
  const NetworkSettings& factory_settings() const { return factory_; }
  void keep_settings_as_factory();
  NetworkSettings network_settings() const;

  // The date bytes of the last accepted branding.
  const std::optional<BrandDate>& brand_date() const { return brand_date_; }
  // The sequence number of the last ping.
  const std::optional<std::uint32_t>& last_ping_sequence() const { return last_ping_sequence_; }
  // Requests of this command that reached the device: a good frame
  // addressed to it (any search request counts).
  int requests_of(std::uint8_t command) const;

  std::span<std::uint8_t> eeprom() { return eeprom_; }
  std::span<const std::uint8_t> eeprom() const { return eeprom_; }
  // Writes the name the tool's name query reads: EEPROM bytes 40 to 71,
  // zero-padded, cut at 32 characters.
  void set_eeprom_name(std::string_view name);

  // The replies to one request. Requests with a bad frame or checksum, for
  // another MAC, or with a command the device does not know get none, and
  // so does a command switched to no_answer (it is carried out all the same)
  // and every request to a hung device.
  Replies handle(const std::uint8_t* bytes, int length);
  // handle() with the time the device takes for each reply.
  std::vector<TimedReply> respond(const std::uint8_t* bytes, int length);

  // Installs (or with an empty handler removes) the answer to a command.
  void set_command_handler(std::uint8_t command, CommandHandler handler);

  // The datagrams the device builds on its own.
  Bytes search_reply() const;
  Bytes name_datagram() const;

  // Header and MAC of a reply with this command, in the device's version;
  // handlers append their data and seal it.
  Bytes start_reply(std::uint8_t command) const;
  static Bytes seal(Bytes reply);
  // The reply of a command that answers with a status byte only: 13 bytes.
  Bytes status_reply(std::uint8_t command, std::uint8_t status) const;
  // The page acknowledgement in the device's version: 15 bytes, or 13 with
  // short_page_ack.
  Bytes page_ack(std::uint16_t page, std::uint8_t status) const;

 private:
  static Replies answer_search(SimDevice& device, const Request& request);
  static Replies answer_eeprom_read(SimDevice& device, const Request& request);
  static Replies answer_save_config(SimDevice& device, const Request& request);
  static Replies answer_firmware_prepare(SimDevice& device, const Request& request);
  static Replies answer_page_write(SimDevice& device, const Request& request);
  static Replies answer_factory_reset(SimDevice& device, const Request& request);
  static Replies answer_read_io(SimDevice& device, const Request& request);
  static Replies answer_write_io(SimDevice& device, const Request& request);
  static Replies answer_ping(SimDevice& device, const Request& request);
  static Replies answer_set_mac(SimDevice& device, const Request& request);
  static Replies answer_format(SimDevice& device, const Request& request);
  static Replies answer_eeprom_write(SimDevice& device, const Request& request);
  static Replies answer_enter_firmware(SimDevice& device, const Request& request);
  static Replies answer_name_request(SimDevice& device, const Request& request);
  // The firmware the boot loader would start is intact.
  bool firmware_intact() const;
  // Search replies from now on as the firmware in the flash reports itself.
  void run_flashed_firmware();
  void install_command_handlers();
  bool addressed_to_me(const Request& request) const;
  // The status a switch makes the command answer with, 0 when none.
  std::uint8_t switched_status(std::uint8_t command) const;
  void apply(const NetworkSettings& settings);

  DeviceProfile profile_;
  std::array<std::uint8_t, kEepromSize> eeprom_;
  std::map<std::uint8_t, CommandHandler> handlers_;
  DeviceSwitches switches_;
  FlashMemory flash_;
  std::array<IoPort, kIoPortCount> io_ports_{};
  NetworkSettings factory_;
  std::optional<BrandDate> brand_date_;
  std::optional<std::uint32_t> last_ping_sequence_;
  std::map<std::uint8_t, int> request_counts_;
  bool hung_ = false;
};

}  // namespace tvk::sim
