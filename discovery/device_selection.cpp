/*
 * Turns a device record into the texts and flags the details show, finds the selected record,
 * hands the selection to the engine and builds the browser address. The formatting helpers feed
 * describe_device, and browser_launch_for checks the typed port before it goes into the address.
 */
#include "discovery/device_selection.h"

#include "protocol/product_family.h"

namespace tvk {

namespace {

std::string controller_text(std::uint16_t product_id) {
  switch (family_of(product_id)) {
    case Family::Atmel: return "    uC:Atmel";
    case Family::Freescale: return "    uC:Frscl";
    case Family::ColdFire: return "    uC:ColdFire";
    case Family::None: break;
  }
  return {};
}

std::string link_text(std::uint8_t status) {
  std::string text = "Current Link: ";
  // Bit 0 clear means no link is known; otherwise bit 1 picks 100 or 10 Mbps and bit 2 full or
  // half duplex, so status 7 gives "100 Mbps full-duplex".
  if ((status & 1) == 0) return text + "unkown";
  text += (status & 2) ? "100 Mbps" : "10 Mbps";
  text += (status & 4) ? " full-duplex" : " half-duplex";
  return text;
}

}  // namespace

const TTVKDevice* selected_record(const DeviceTable& table, const DeviceList& list) {
  if (list.items.empty() || list.count() > kMaxListedDevices) return nullptr;
  // The selection must also fall below device_count, so an entry listed beyond the filled records
  // gives no record.
  if (!list.has_selection() || list.item_index >= table.device_count) return nullptr;
  return &table.records[static_cast<std::size_t>(list.item_index)];
}

DeviceDetails describe_device(const TTVKDevice& r) {
  DeviceDetails d;
  d.ip = r.ip_text;
  d.mac = r.mac_text;
  d.netmask = r.netmask_text;
  d.gateway = r.gateway_text;
  d.bootloader = r.bootloader_mode != 0;
  // Major and minor combine as major*256+minor; 519 is 2*256+7, so version 2.7 passes and 2.6
  // (518) does not.
  d.can_enter_firmware = r.bl_version_major * 256 + r.bl_version_minor >= 519;
  d.dhcp = (r.flags & device_flag::Dhcp) != 0;
  d.http_password = (r.flags & device_flag::HttpPassword) != 0;
  d.ip_acl = (r.flags & device_flag::IpAcl) != 0;
  d.serial_debug = (r.flags & device_flag::SerialDebug) != 0;
  d.port_enabled = r.protocol_version >= 3;
  // Protocol versions below 3 show "?", and a stored port of 65535 shows as 80.
  d.port = !d.port_enabled ? "?" : r.http_port == 65535 ? "80" : std::to_string(r.http_port);
  d.has_link = r.link_mode != 0;
  d.auto_negotiation = r.link_mode == 255;
  d.link_10 = (r.link_mode & 1) != 0;
  d.link_100 = (r.link_mode & 2) != 0;
  d.link_fd = (r.link_mode & 4) != 0;
  d.link_text = link_text(r.link_status);
  d.bootloader_line = "BootLoader Version: " + std::to_string(r.bl_version_major) + "." +
                      std::to_string(r.bl_version_minor) + "    TVK v" +
                      std::to_string(r.protocol_version) + controller_text(r.product_id);
  d.firmware_line = "Firmware Version: " + std::to_string(r.fw_version_major) + "." +
                    std::to_string(r.fw_version_minor);
  return d;
}

bool select_in_engine(RequestEngine& engine, const TTVKDevice& device) {
  return engine.select_device(device.mac);
}

BrowserLaunch browser_launch_for(const TTVKDevice& device, const std::string& port_field) {
  if (device.bootloader_mode != 0) return {BrowserLaunch::Kind::RefuseBootLoader, {}};
  std::string port_part;
  if (port_field != "80" && port_field != "?") {
    // Allowing at most five digits keeps stol in range; "8080" gives ":8080", while "0", "70000"
    // and "80a" are refused.
    const bool digits = !port_field.empty() && port_field.size() <= 5 &&
                        port_field.find_first_not_of("0123456789") == std::string::npos;
    const long port = digits ? std::stol(port_field) : 0;
    if (port < 1 || port > 65535) return {BrowserLaunch::Kind::RefusePort, {}};
    port_part = ":" + port_field;
  }
  return {BrowserLaunch::Kind::OpenUrl, "http://" + device.ip_text + port_part + "/"};
}

}  // namespace tvk
