#pragma once
// The device record, the device table, and the decoding of what devices
// send on their own account: search replies and device-name datagrams.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/datagram.h"

namespace tvk {

struct TTVKDevice {
  std::string bl_version_text;
  std::string fw_version_text;
  std::uint8_t bl_version_minor = 0;
  std::uint8_t bl_version_major = 0;
  std::uint8_t fw_version_minor = 0;
  std::uint8_t fw_version_major = 0;
  std::uint8_t protocol_version = 0;
  std::string ip_text;
  Mac mac{};
  std::string mac_text;
  std::string netmask_text;
  std::string gateway_text;
  std::uint8_t link_status = 0;
  std::uint8_t link_mode = 0;
  std::uint8_t bootloader_mode = 0;
  std::uint16_t product_id = 0;
  std::uint8_t variant_count = 0;
  std::uint8_t flags = 0;
  std::int32_t http_port = 0;
  std::string device_name;
  // The IP addresses of other devices that answered the search with this
  // MAC (a cloned or wrongly branded device); they are not listed apart.
  std::vector<std::string> same_mac_ips;
  // The network interface the reply came in on; empty when not known.
  std::string arrival_interface;
};

// Option bits of TTVKDevice::flags.
namespace device_flag {
inline constexpr std::uint8_t Dhcp = 1;
inline constexpr std::uint8_t HttpPassword = 2;
inline constexpr std::uint8_t IpAcl = 4;
inline constexpr std::uint8_t SerialDebug = 16;
}  // namespace device_flag

inline constexpr int kDeviceTableSize = 256;
// The list and the selection work with at most 255 entries (the count is
// 8 bits), so a search lists at most this many devices.
inline constexpr int kMaxListedDevices = 255;

struct DeviceTable {
  std::array<TTVKDevice, kDeviceTableSize> records{};
  std::uint8_t device_count = 0;
};

// Added: a new record. Duplicate: a listed device answered again.
// SameMac: another device answered with a listed MAC but another IP address
// or product; its IP address was added to that record's same_mac_ips.
enum class DecodeResult { Added, Duplicate, NotBootLoader, TableFull, SameMac };

// The record one checked search reply describes, as it stands in the reply.
TTVKDevice decode_device_record(const Datagram& reply);

// Decodes one checked search reply into record device_count. On Added the
// caller lists the record (index device_count - 1).
DecodeResult decode_search_reply(DeviceTable& table, const Datagram& reply, bool bootloader_only);

// The product name for the low byte of a product id.
std::string product_name(std::uint16_t product_id);

// The text of a list entry.
std::string device_list_text(const TTVKDevice& record);

// The name characters of a device-name datagram (bytes 11 to 25, ending
// before byte 0 or 255); empty when the datagram carries none.
std::string name_from_datagram(const Datagram& d);

// Text that came from the network, made safe to show: bytes are read as
// Latin-1, control characters become '?'. At most max_chars characters
// starting at `first`, ending before the first byte in `stop_bytes`, and
// never reaching the checksum byte at length-1.
std::string network_text(const Datagram& d, int first, int max_chars, bool stop_at_255);

}  // namespace tvk
