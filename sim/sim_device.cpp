#include "sim/sim_device.h"

#include <algorithm>

#include "protocol/command_codes.h"

namespace tvk::sim {

namespace {

constexpr int kSearchRequestLength = 6;

bool is_valid_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSearchRequestLength) return false;
  if (bytes[0] != 'T' || bytes[1] != 'V' || bytes[2] != 'K' || !is_accepted_version(bytes[3]))
    return false;
  const int covered = static_cast<int>(bytes.size()) - 1;
  return xor_checksum(bytes.data(), covered) == bytes.back();
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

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
  out.push_back(p.bootloader_mode ? p.bl_major : p.fw_major);
  out.push_back(p.bootloader_mode ? p.bl_minor : p.fw_minor);
  out.push_back(static_cast<std::uint8_t>(p.product_id & 0xFF));
  out.push_back(p.variant_count);
  out.push_back(p.bootloader_mode ? 1 : 0);
  append_network_settings(out, p);
  out.push_back(p.flags);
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

SimDevice::SimDevice(DeviceProfile profile) : profile_(std::move(profile)) {
  eeprom_.fill(kErasedByte);
  handlers_[cmd::Search] = answer_search;
  handlers_[cmd::EepromRead] = answer_eeprom_read;
}

void SimDevice::set_eeprom_name(std::string_view name) {
  auto field = std::span(eeprom_).subspan(kEepromNameAddress, kEepromNameLength);
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  const std::size_t count = std::min(name.size(), kEepromNameLength);
  std::copy_n(name.begin(), count, field.begin());
}

SimDevice::Replies SimDevice::handle(const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  const Request request{std::span(bytes, static_cast<std::size_t>(length))};
  if (!is_valid_frame(request.bytes)) return {};
  if (request.command() != cmd::Search && !addressed_to_me(request)) return {};
  const auto handler = handlers_.find(request.command());
  if (handler == handlers_.end()) return {};
  return handler->second(*this, request);
}

void SimDevice::set_command_handler(std::uint8_t command, CommandHandler handler) {
  if (handler)
    handlers_[command] = std::move(handler);
  else
    handlers_.erase(command);
}

bool SimDevice::addressed_to_me(const Request& request) const {
  if (request.bytes.size() < 12) return false;  // header, MAC and checksum at least
  return std::equal(profile_.mac.begin(), profile_.mac.end(), request.bytes.begin() + 5);
}

Bytes SimDevice::start_reply(std::uint8_t command) const {
  Bytes reply{'T', 'V', 'K', profile_.protocol_version, command};
  append(reply, profile_.mac);
  return reply;
}

Bytes SimDevice::seal(Bytes reply) {
  reply.push_back(xor_checksum(reply.data(), static_cast<int>(reply.size())));
  return reply;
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
  std::copy_n(profile_.name.begin(), std::min(profile_.name.size(), name.size()), name.begin());
  append(datagram, name);
  return seal(std::move(datagram));
}

SimDevice::Replies SimDevice::answer_search(SimDevice& device, const Request&) {
  return {device.search_reply()};
}

// Request: bytes 11-12 the EEPROM address, 13-14 the byte count, both high
// byte first. Reply: header, MAC, the bytes, checksum; a request outside the
// EEPROM gets the 13-byte error reply.
SimDevice::Replies SimDevice::answer_eeprom_read(SimDevice& device, const Request& request) {
  const std::size_t address = request.word_at(11);
  const std::size_t count = request.word_at(13);
  Bytes reply = device.start_reply(cmd::EepromRead);
  if (count > kMaxEepromReadCount || address + count > kEepromSize) {
    reply.push_back(kEepromRangeError);
  } else {
    append(reply, std::span(device.eeprom_).subspan(address, count));
  }
  return {seal(std::move(reply))};
}

}  // namespace tvk::sim
