// The device's answers to the service commands: network configuration,
// firmware prepare and pages, factory reset and EEPROM format, IO ports,
// ping, MAC branding, EEPROM block writes and entering the firmware.
// Every request arrives checked (frame, checksum, MAC); the handlers check
// lengths and fields themselves.

#include <algorithm>

#include "protocol/command_codes.h"
#include "sim/sim_device.h"

namespace tvk::sim {

namespace {

// Lengths of whole requests, checksum included.
constexpr std::size_t kSaveConfigLengthV2 = 25;  // flags at 23
constexpr std::size_t kSaveConfigLengthV3 = 27;  // flags at 23, HTTP port at 24-25
constexpr std::size_t kSaveConfigLengthV4 = 28;  // link mode at 23, flags at 24, port at 25-26
constexpr std::size_t kPrepareLength = 15;
constexpr std::size_t kPageHeaderLength = 13;  // header, MAC, page number
constexpr std::size_t kReadIoLength = 13;
constexpr std::size_t kWriteIoLength = 14;
constexpr std::size_t kSetMacLength = 21;
constexpr std::size_t kEepromBlockHeaderLength = 15;  // header, MAC, address, count
constexpr std::size_t kPingHeaderLength = 17;         // header, MAC, filler length, sequence

constexpr std::size_t kAddressOffset = 11;
constexpr std::size_t kNewMacOffset = 11;
constexpr std::size_t kBrandDateOffset = 17;
constexpr std::size_t kPingSequenceOffset = 13;

// The Atmel boot loader has 128-byte pages and numbers them (and counts
// them) low byte first; every other boot loader has 512-byte pages, high
// byte first.
struct PageLayout {
  std::uint16_t size;
  bool low_byte_first;
};

bool is_atmel_product(std::uint16_t id) { return (id >= 1 && id <= 7) || id == 189 || id == 250; }

PageLayout page_layout(std::uint16_t product_id) {
  if (is_atmel_product(product_id)) return {128, true};
  return {512, false};
}

std::uint16_t page_word(const Request& request, const PageLayout& layout) {
  return layout.low_byte_first ? request.little_word_at(11) : request.word_at(11);
}

std::size_t save_config_length(std::uint8_t version) {
  if (version >= 4) return kSaveConfigLengthV4;
  if (version == 3) return kSaveConfigLengthV3;
  return kSaveConfigLengthV2;
}

Ipv4 ipv4_at(const Request& request, std::size_t offset) {
  return {request.at(offset), request.at(offset + 1), request.at(offset + 2),
          request.at(offset + 3)};
}

}  // namespace

// Stores the settings the request carries, so the next search reply shows
// them; fields the device's version does not carry keep their values.
SimDevice::Replies SimDevice::answer_save_config(SimDevice& device, const Request& request) {
  const std::uint8_t version = device.profile_.protocol_version;
  if (request.size() != save_config_length(version))
    return {device.status_reply(cmd::SaveConfig, kStatusBadLength)};
  if (const std::uint8_t status = device.switched_status(cmd::SaveConfig); status != kStatusDone)
    return {device.status_reply(cmd::SaveConfig, status)};
  NetworkSettings settings = device.network_settings();
  settings.ip = ipv4_at(request, kAddressOffset);
  settings.netmask = ipv4_at(request, kAddressOffset + 4);
  settings.gateway = ipv4_at(request, kAddressOffset + 8);
  std::size_t next = kAddressOffset + 12;
  if (version >= 4) settings.link_mode = request.at(next++);
  settings.flags = request.at(next++);
  if (version >= 3) settings.http_port = request.word_at(next);
  device.apply(settings);
  return {device.status_reply(cmd::SaveConfig, kStatusDone)};
}

// Bytes 11-12 the page count (in the family's byte order), 13 the image's
// XOR. An accepted prepare erases the flash.
SimDevice::Replies SimDevice::answer_firmware_prepare(SimDevice& device, const Request& request) {
  if (request.size() != kPrepareLength)
    return {device.status_reply(cmd::FirmwarePrepare, kStatusBadLength)};
  if (const std::uint8_t status = device.switched_status(cmd::FirmwarePrepare);
      status != kStatusDone) {
    device.flash_.prepared = false;
    return {device.status_reply(cmd::FirmwarePrepare, status)};
  }
  const PageLayout layout = page_layout(device.profile_.product_id);
  FlashMemory& flash = device.flash_;
  flash.page_size = layout.size;
  flash.prepared = true;
  flash.announced_pages = page_word(request, layout);
  flash.announced_xor = request.at(13);
  flash.pages.clear();
  flash.write_counts.clear();
  flash.page_writes = 0;
  ++flash.prepares;
  return {device.status_reply(cmd::FirmwarePrepare, kStatusDone)};
}

// Bytes 11-12 the page number (in the family's byte order), then one page.
SimDevice::Replies SimDevice::answer_page_write(SimDevice& device, const Request& request) {
  const PageLayout layout = page_layout(device.profile_.product_id);
  const std::uint16_t page = page_word(request, layout);
  auto ack = [&](std::uint8_t status) { return Replies{device.page_ack(page, status)}; };
  if (request.size() != kPageHeaderLength + layout.size + 1) return ack(kStatusBadLength);
  if (const std::uint8_t status = device.switched_status(cmd::PageWrite); status != kStatusDone)
    return ack(status);
  const auto& refused = device.switches_.refused_page;
  if (refused && refused->page == page) return ack(refused->status);
  FlashMemory& flash = device.flash_;
  if (!flash.prepared || flash.page_size != layout.size) return ack(kStatusNotPrepared);
  if (page >= flash.announced_pages) return ack(kStatusPageOutOfRange);
  const auto data = request.bytes.subspan(kPageHeaderLength, layout.size);
  flash.pages[page] = Bytes(data.begin(), data.end());
  ++flash.write_counts[page];
  ++flash.page_writes;
  return ack(kStatusDone);
}

// Back to the factory network settings, and the settings in the EEPROM
// (all of it) erased.
SimDevice::Replies SimDevice::answer_factory_reset(SimDevice& device, const Request&) {
  if (const std::uint8_t status = device.switched_status(cmd::FactoryReset); status != kStatusDone)
    return {device.status_reply(cmd::FactoryReset, status)};
  device.apply(device.factory_);
  device.eeprom_.fill(kErasedByte);
  return {device.status_reply(cmd::FactoryReset, kStatusDone)};
}

SimDevice::Replies SimDevice::answer_format(SimDevice& device, const Request&) {
  if (const std::uint8_t status = device.switched_status(cmd::FormatEeprom); status != kStatusDone)
    return {device.status_reply(cmd::FormatEeprom, status)};
  device.eeprom_.fill(kErasedByte);
  return {device.status_reply(cmd::FormatEeprom, kStatusDone)};
}

// Port number at 11 (0 to 3). The reply carries the port's value at 11; a
// request for another port, or of another length, is not answered (the
// reply has no status byte to refuse it with).
SimDevice::Replies SimDevice::answer_read_io(SimDevice& device, const Request& request) {
  const std::uint8_t port = request.at(11);
  if (request.size() != kReadIoLength || port >= kIoPortCount) return {};
  return {device.status_reply(cmd::ReadIoPort, device.io_ports_[port].read())};
}

// Port number at 11, value at 12; the reply carries the value read back.
SimDevice::Replies SimDevice::answer_write_io(SimDevice& device, const Request& request) {
  const std::uint8_t port = request.at(11);
  if (request.size() != kWriteIoLength || port >= kIoPortCount) return {};
  device.io_ports_[port].latch = request.at(12);
  return {device.status_reply(cmd::WriteIoPort, device.io_ports_[port].read())};
}

// The reply echoes everything between MAC and checksum: the filler length,
// the sequence number and the filler.
SimDevice::Replies SimDevice::answer_ping(SimDevice& device, const Request& request) {
  if (request.size() >= kPingHeaderLength + 1) {
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < 4; ++i)
      sequence = sequence << 8 | request.at(kPingSequenceOffset + i);
    device.last_ping_sequence_ = sequence;
  }
  Bytes reply = device.start_reply(cmd::Ping);
  const auto echoed = request.bytes.subspan(11, request.size() - 12);
  reply.insert(reply.end(), echoed.begin(), echoed.end());
  return {seal(std::move(reply))};
}

// New MAC at 11-16, the date at 17-19. The answer leaves from the old MAC;
// the new one counts from the next request on.
SimDevice::Replies SimDevice::answer_set_mac(SimDevice& device, const Request& request) {
  if (request.size() != kSetMacLength) return {device.status_reply(cmd::SetMac, kStatusBadLength)};
  if (const std::uint8_t status = device.switched_status(cmd::SetMac); status != kStatusDone)
    return {device.status_reply(cmd::SetMac, status)};
  if (device.switches_.branded)
    return {device.status_reply(cmd::SetMac, device.switches_.branded_status)};
  Bytes reply = device.status_reply(cmd::SetMac, kStatusDone);
  std::copy_n(request.bytes.begin() + kNewMacOffset, device.profile_.mac.size(),
              device.profile_.mac.begin());
  device.brand_date_ = BrandDate{request.at(kBrandDateOffset), request.at(kBrandDateOffset + 1),
                                 request.at(kBrandDateOffset + 2)};
  device.switches_.branded = true;
  return {std::move(reply)};
}

// Address at 11-12, count at 13-14 (both high byte first), then the bytes.
SimDevice::Replies SimDevice::answer_eeprom_write(SimDevice& device, const Request& request) {
  const std::size_t address = request.word_at(11);
  const std::size_t count = request.word_at(13);
  if (request.size() < kEepromBlockHeaderLength + 1 ||
      request.size() != kEepromBlockHeaderLength + count + 1)
    return {device.status_reply(cmd::EepromWrite, kStatusBadLength)};
  if (const std::uint8_t status = device.switched_status(cmd::EepromWrite); status != kStatusDone)
    return {device.status_reply(cmd::EepromWrite, status)};
  if (count > kMaxEepromBlockCount || address + count > kEepromSize)
    return {device.status_reply(cmd::EepromWrite, kEepromRangeError)};
  const auto data = request.bytes.subspan(kEepromBlockHeaderLength, count);
  std::copy(data.begin(), data.end(),
            device.eeprom_.begin() + static_cast<std::ptrdiff_t>(address));
  return {device.status_reply(cmd::EepromWrite, kStatusDone)};
}

// Boot loaders from 2.7 on know the command (older ones ignore it and
// stay). One that finds the firmware broken stays and answers; one that
// starts it says nothing, and the device answers the next searches in
// firmware mode. A device already running its firmware ignores the request.
SimDevice::Replies SimDevice::answer_enter_firmware(SimDevice& device, const Request&) {
  DeviceProfile& p = device.profile_;
  const int boot_loader = p.bl_major << 8 | p.bl_minor;
  if (!p.bootloader_mode || boot_loader < kFirstBootLoaderWithEnterFirmware) return {};
  if (device.switches_.fw_checksum_bad || !device.firmware_intact())
    return {device.status_reply(cmd::EnterFirmware, kStatusFirmwareChecksumBad)};
  p.bootloader_mode = false;
  if (device.flash_.prepares > 0) device.run_flashed_firmware();
  if (device.switches_.fw_hangs) device.hung_ = true;
  return {};
}

// A flash written since the device started holds the image whose XOR its
// last accepted prepare announced (pages never written read as erased);
// otherwise the device has the firmware it was described with, none when
// that is version 255.255.
bool SimDevice::firmware_intact() const {
  if (flash_.prepares > 0) return flash_.image_xor() == flash_.announced_xor;
  return !(profile_.fw_major == kNoFirmwarePart && profile_.fw_minor == kNoFirmwarePart);
}

// A family-2 image names its product and version in its identification
// block; an Atmel (family-1) image has none, so the device keeps the
// product and firmware version it was described with, and so it does for
// an image without a block.
void SimDevice::run_flashed_firmware() {
  if (is_atmel_product(profile_.product_id)) return;
  const auto identity = find_firmware_identity(flash_.image());
  if (!identity) return;
  profile_.product_id = identity->product;
  profile_.fw_major = identity->major;
  profile_.fw_minor = identity->minor;
}

// A name request (the older tools ask product-1 devices so): the device
// answers with its device-name datagram, whatever the request's value.
SimDevice::Replies SimDevice::answer_name_request(SimDevice& device, const Request&) {
  return {device.name_datagram()};
}

}  // namespace tvk::sim
