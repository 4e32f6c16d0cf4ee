/*
 * Implements a simulated device's request handling and reply building. handle() checks the frame,
 * the target MAC and the hung state, counts the request and looks the command up in a table of
 * static handlers that receive the device itself. Handlers build replies from start_reply(),
 * append their data and finish with seal(), which appends the XOR checksum. respond() then
 * attaches the per-command answer delay from the switches. The field layout of search and page
 * replies depends on the profile's protocol version.
 */
#include "sim/sim_device.h"

#include <algorithm>

#include "protocol/command_codes.h"

namespace tvk::sim {

namespace {

// Header of 5 bytes plus checksum: the shortest frame is_valid_frame() accepts.
constexpr int kSearchRequestLength = 6;

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// High byte first: 0x1F90 appends 0x1F then 0x90.
void append_word(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void append_network_settings(Bytes& out, const DeviceProfile& p) {
  append(out, p.ip);
  append(out, p.netmask);
  append(out, p.gateway);
}

// Versions 2 and 3: one version pair, the boot loader's in boot-loader mode.
void append_v2_v3_search_fields(Bytes& out, const DeviceProfile& p) {
  // Only the low byte of product_id fits here, unlike version 4, which sends both bytes.
  out.push_back(p.bootloader_mode ? p.bl_major : p.fw_major);
  out.push_back(p.bootloader_mode ? p.bl_minor : p.fw_minor);
  out.push_back(static_cast<std::uint8_t>(p.product_id & 0xFF));
  out.push_back(p.variant_count);
  out.push_back(p.bootloader_mode ? 1 : 0);
  append_network_settings(out, p);
  out.push_back(p.flags);
  // Version 2 ends at the flags byte; version 3 adds the HTTP port.
  if (p.protocol_version == 3) append_word(out, p.http_port);
}

void append_v4_search_fields(Bytes& out, const DeviceProfile& p) {
  append_word(out, p.product_id);
  out.push_back(p.bl_major);
  out.push_back(p.bl_minor);
  out.push_back(p.fw_major);
  out.push_back(p.fw_minor);
  out.push_back(p.bootloader_mode ? 1 : 0);
  append_network_settings(out, p);
  out.push_back(p.link_mode);
  out.push_back(p.link_status);
  out.push_back(p.flags);
  append_word(out, p.http_port);
}

}  // namespace

bool is_valid_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSearchRequestLength) return false;
  if (bytes[0] != 'T' || bytes[1] != 'V' || bytes[2] != 'K' || !is_accepted_version(bytes[3]))
    return false;
  // The checksum covers every byte but the last: for a 6-byte frame, bytes 0 to 4 are XORed and
  // compared with byte 5.
  const int covered = static_cast<int>(bytes.size()) - 1;
  return xor_checksum(bytes.data(), covered) == bytes.back();
}

SimDevice::SimDevice(DeviceProfile profile) : profile_(std::move(profile)) {
  // Erased first, so every EEPROM byte reads 0xFF until written; the factory settings are then
  // taken from the profile as constructed.
  eeprom_.fill(kErasedByte);
  install_command_handlers();
  keep_settings_as_factory();
}

void SimDevice::install_command_handlers() {
  handlers_[cmd::Search] = answer_search;
  handlers_[cmd::SaveConfig] = answer_save_config;
  handlers_[cmd::FirmwarePrepare] = answer_firmware_prepare;
  handlers_[cmd::PageWrite] = answer_page_write;
  handlers_[cmd::FactoryReset] = answer_factory_reset;
  handlers_[cmd::ReadIoPort] = answer_read_io;
  handlers_[cmd::WriteIoPort] = answer_write_io;
  handlers_[cmd::Ping] = answer_ping;
  handlers_[cmd::SetMac] = answer_set_mac;
  handlers_[cmd::FormatEeprom] = answer_format;
  handlers_[cmd::EepromRead] = answer_eeprom_read;
  handlers_[cmd::EepromWrite] = answer_eeprom_write;
  handlers_[cmd::EnterFirmware] = answer_enter_firmware;
  handlers_[cmd::DeviceName] = answer_name_request;
}

NetworkSettings SimDevice::network_settings() const {
  return {profile_.ip,    profile_.netmask,   profile_.gateway,
          profile_.flags, profile_.http_port, profile_.link_mode};
}

void SimDevice::keep_settings_as_factory() { factory_ = network_settings(); }

void SimDevice::apply(const NetworkSettings& settings) {
  profile_.ip = settings.ip;
  profile_.netmask = settings.netmask;
  profile_.gateway = settings.gateway;
  profile_.flags = settings.flags;
  profile_.http_port = settings.http_port;
  profile_.link_mode = settings.link_mode;
}

int SimDevice::requests_of(std::uint8_t command) const {
  const auto count = request_counts_.find(command);
  // Looks up without inserting, so asking about a command never seen returns 0 and leaves the map
  // unchanged.
  return count == request_counts_.end() ? 0 : count->second;
}

std::uint8_t SimDevice::switched_status(std::uint8_t command) const {
  const auto status = switches_.answer_status.find(command);
  // No switch for the command means kStatusDone, which callers treat as "answer normally".
  return status == switches_.answer_status.end() ? kStatusDone : status->second;
}

void SimDevice::set_eeprom_name(std::string_view name) {
  auto field = std::span(eeprom_).subspan(kEepromNameAddress, kEepromNameLength);
  // The whole 32-byte field is zeroed first, so a shorter name leaves no remains of an older one;
  // a name of 32 or more characters fills it without a trailing zero.
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  const std::size_t count = std::min(name.size(), kEepromNameLength);
  std::copy_n(name.begin(), count, field.begin());
}

SimDevice::Replies SimDevice::handle(const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  const Request request{std::span(bytes, static_cast<std::size_t>(length))};
  if (!is_valid_frame(request.bytes)) return {};
  if (request.command() != cmd::Search && !addressed_to_me(request)) return {};
  // Counted before the hung check, so requests to a hung device still show in requests_of().
  ++request_counts_[request.command()];
  if (hung_) return {};
  const auto handler = handlers_.find(request.command());
  if (handler == handlers_.end()) return {};
  Replies replies = handler->second(*this, request);
  // Checked after the handler has run, so a no_answer command still changes the device's state;
  // only the replies are dropped.
  if (switches_.no_answer.count(request.command()) != 0) return {};
  return replies;
}

std::vector<TimedReply> SimDevice::respond(const std::uint8_t* bytes, int length) {
  std::vector<TimedReply> timed;
  Replies replies = handle(bytes, length);
  if (replies.empty()) return timed;
  // Safe to read byte 4: non-empty replies mean handle() accepted a frame of at least 6 bytes.
  const auto delay = switches_.answer_delay_ms.find(bytes[4]);
  const std::uint32_t delay_ms = delay == switches_.answer_delay_ms.end() ? 0 : delay->second;
  for (Bytes& reply : replies) timed.push_back({std::move(reply), delay_ms});
  return timed;
}

void SimDevice::set_command_handler(std::uint8_t command, CommandHandler handler) {
  if (handler)
    handlers_[command] = std::move(handler);
  else
    handlers_.erase(command);
}

bool SimDevice::addressed_to_me(const Request& request) const {
  // 5 header bytes, 6 MAC bytes and the checksum make 12.
  if (request.bytes.size() < 12) return false;  // header, MAC and checksum at least
  return std::equal(profile_.mac.begin(), profile_.mac.end(), request.bytes.begin() + 5);
}

Bytes SimDevice::start_reply(std::uint8_t command) const {
  // 5 header bytes plus the 6-byte MAC: every reply starts with these 11 bytes.
  Bytes reply{'T', 'V', 'K', profile_.protocol_version, command};
  append(reply, profile_.mac);
  return reply;
}

Bytes SimDevice::seal(Bytes reply) {
  // The checksum covers everything appended so far, so it must be the last step before sending.
  reply.push_back(xor_checksum(reply.data(), static_cast<int>(reply.size())));
  return reply;
}

Bytes SimDevice::status_reply(std::uint8_t command, std::uint8_t status) const {
  Bytes reply = start_reply(command);
  reply.push_back(status);
  return seal(std::move(reply));
}

// Versions 2 and 3: status at 11, page number at 12-13 low byte first.
// Version 4: page number at 11-12 high byte first, status at 13.
Bytes SimDevice::page_ack(std::uint16_t page, std::uint8_t status) const {
  // Falls back to the 13-byte status reply, without the page number.
  if (switches_.short_page_ack) return status_reply(cmd::PageWrite, status);
  Bytes reply = start_reply(cmd::PageWrite);
  const auto high = static_cast<std::uint8_t>(page >> 8);
  const auto low = static_cast<std::uint8_t>(page & 0xFF);
  // Page 0x0102 with status 0 appends 01 02 00 in version 4 and 00 02 01 in versions 2 and 3.
  if (profile_.protocol_version >= 4) {
    reply.insert(reply.end(), {high, low, status});
  } else {
    reply.insert(reply.end(), {status, low, high});
  }
  return seal(std::move(reply));
}

Bytes SimDevice::search_reply() const {
  Bytes reply = start_reply(cmd::Search);
  if (profile_.protocol_version >= 4)
    append_v4_search_fields(reply, profile_);
  else
    append_v2_v3_search_fields(reply, profile_);
  return seal(std::move(reply));
}

Bytes SimDevice::name_datagram() const {
  Bytes datagram = start_reply(cmd::DeviceName);
  std::array<std::uint8_t, kDeviceNameLength> name{};
  // Longer names are cut at 15 bytes; shorter ones are padded with zeros.
  std::copy_n(profile_.name.begin(), std::min(profile_.name.size(), name.size()), name.begin());
  append(datagram, name);
  return seal(std::move(datagram));
}

SimDevice::Replies SimDevice::answer_search(SimDevice& device, const Request&) {
  return {device.search_reply()};
}

// Request: bytes 11-12 the EEPROM address, 13-14 the byte count, both high
// byte first. Reply: header, MAC, the bytes, checksum; a block outside the
// EEPROM or longer than kMaxEepromBlockCount, or a switched error code, gets
// the 13-byte error reply.
SimDevice::Replies SimDevice::answer_eeprom_read(SimDevice& device, const Request& request) {
  // Both values are read as size_t, so address + count, at most 131070, cannot wrap in the range
  // check below.
  const std::size_t address = request.word_at(11);
  const std::size_t count = request.word_at(13);
  // A switched error wins over the range check, even for a valid block.
  if (const std::uint8_t error = device.switched_status(cmd::EepromRead); error != kStatusDone)
    return {device.status_reply(cmd::EepromRead, error)};
  if (count > kMaxEepromBlockCount || address + count > kEepromSize)
    return {device.status_reply(cmd::EepromRead, kEepromRangeError)};
  Bytes reply = device.start_reply(cmd::EepromRead);
  // A count of 0 passes both checks and gives a 12-byte reply with no data.
  append(reply, std::span(device.eeprom_).subspan(address, count));
  return {seal(std::move(reply))};
}

}  // namespace tvk::sim
