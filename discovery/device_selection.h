#pragma once
// Selecting a device in the list: what the details show for it, the engine
// side of the selection, and the browser launch on its web page.

#include <optional>
#include <string>

#include "discovery/device_list.h"
#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"

namespace tvk {

// The selected record: nullptr for an empty list, one of more than 255
// entries, or no selected entry.
const TTVKDevice* selected_record(const DeviceTable& table, const DeviceList& list);

// What the details of the main window show for a device.
struct DeviceDetails {
  std::string ip, mac, netmask, gateway;  // Edit2, Edit3, Edit4, Edit5
  bool bootloader = false;                // the device commands fit it
  bool can_enter_firmware = false;        // boot loader 2.7 or later
  bool dhcp = false, http_password = false, ip_acl = false, serial_debug = false;
  bool port_enabled = false;              // Edit1
  std::string port;                       // "80", "8080", "?"
  bool has_link = false;                  // link controls enabled
  bool auto_negotiation = false;          // only when has_link
  bool link_10 = false, link_100 = false, link_fd = false;  // only when has_link and manual
  std::string link_text;                  // Label2
  std::string bootloader_line;            // Label8
  std::string firmware_line;              // Label9
};
DeviceDetails describe_device(const TTVKDevice& device);

// The engine side of ListBox1Click: an EEPROM format's timer that never
// expires is stopped, and replies are matched against this device from now
// on. Returns true when no operation waits for its reply any more, so the
// device commands follow the new device.
bool select_in_engine(RequestEngine& engine, const TTVKDevice& device);

// What "Launch Browser" does for a device.
struct BrowserLaunch {
  enum class Kind { OpenUrl, RefuseBootLoader, RefusePort } kind;
  std::string url;
};

// The address of a device's web page from its dotted address and the text
// of the port field. Only digits make a port: "80" gives no port part, "?"
// (a device that reports no port) gives the default port, and anything else
// that is not a port number from 1 to 65535 is refused, so text typed into
// the field can never turn into another host.
BrowserLaunch browser_launch_for(const TTVKDevice& device, const std::string& port_field);

}  // namespace tvk
