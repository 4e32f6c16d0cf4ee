#include "discovery/device_selection.h"

#include "app/model/command_availability.h"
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
  if ((status & 1) == 0) return text + "unkown";
  text += (status & 2) ? "100 Mbps" : "10 Mbps";
  text += (status & 4) ? " full-duplex" : " half-duplex";
  return text;
}

}  // namespace

const TTVKDevice* DeviceSelection::selected() const {
  const auto& list = board_.list;
  if (list.items.empty() || list.items.size() > static_cast<std::size_t>(kMaxListedDevices)) return nullptr;
  if (list.item_index < 0 || list.item_index >= static_cast<int>(list.items.size())) return nullptr;
  return &table_.records[static_cast<std::size_t>(list.item_index)];
}

void DeviceSelection::select() {
  const TTVKDevice* selected_record = selected();
  if (!selected_record) return;
  const TTVKDevice& r = *selected_record;
  const bool boot = r.bootloader_mode != 0;

  show_addresses(r);
  board_["GroupBox1"].enabled = boot;
  board_["ProgramDevice1"].enabled = boot;
  board_["EnterFirmware1"].enabled = r.bl_version_major * 256 + r.bl_version_minor >= 519;
  board_["CheckBox2"].checked = (r.flags & device_flag::Dhcp) != 0;
  board_["CheckBox1"].checked = (r.flags & device_flag::HttpPassword) != 0;
  board_["CheckBox5"].checked = (r.flags & device_flag::IpAcl) != 0;
  board_["CheckBox6"].checked = (r.flags & device_flag::SerialDebug) != 0;

  ControlState& port = board_["Edit1"];
  port.enabled = r.protocol_version >= 3;
  if (!port.enabled)
    port.text = "?";
  else
    port.text = r.http_port == 65535 ? "80" : std::to_string(r.http_port);

  OneShotTimer& timer1 = engine_.timer1();
  if (timer1.running() && timer1.interval() == 0) timer1.stop();  // an unanswered format
  if (!timer1.running()) apply_device_availability(board_, boot, engine_.service_mode());

  board_["LaunchBrowser1"].enabled = !boot;
  board_["LaunchBrowser2"].enabled = !boot;
  board_.list.popup_menu = boot ? "BootLoaderContextMenu" : "FirmwareContextMenu";

  show_versions(r);
  show_link(r);
  engine_.selected_mac = r.mac;
  board_.touch();
}

void DeviceSelection::show_addresses(const TTVKDevice& r) {
  board_["Edit2"].text = r.ip_text;
  board_["Edit3"].text = r.mac_text;
  board_["Edit4"].text = r.netmask_text;
  board_["Edit5"].text = r.gateway_text;
}

void DeviceSelection::show_versions(const TTVKDevice& r) {
  board_["Label8"].text = "BootLoader Version: " + std::to_string(r.bl_version_major) + "." +
                          std::to_string(r.bl_version_minor) + "    TVK v" +
                          std::to_string(r.protocol_version) + controller_text(r.product_id);
  board_["Label9"].text = "Firmware Version: " + std::to_string(r.fw_version_major) + "." +
                          std::to_string(r.fw_version_minor);
}

void DeviceSelection::show_link(const TTVKDevice& r) {
  static const char* const kLinkControls[] = {"RadioButton1", "RadioButton2", "CheckBox3",
                                              "CheckBox4",    "CheckBox7",    "Label2"};
  const bool has_link = r.link_mode != 0;
  for (const char* name : kLinkControls) board_[name].enabled = has_link;
  if (!has_link) {
    for (const char* name : {"RadioButton1", "RadioButton2", "CheckBox3", "CheckBox4", "CheckBox7"})
      board_[name].checked = false;
  } else if (r.link_mode == 255) {
    board_["RadioButton1"].checked = true;
    board_["RadioButton2"].checked = false;
  } else {
    board_["RadioButton1"].checked = false;
    board_["RadioButton2"].checked = true;
    board_["CheckBox3"].checked = (r.link_mode & 1) != 0;
    board_["CheckBox4"].checked = (r.link_mode & 2) != 0;
    board_["CheckBox7"].checked = (r.link_mode & 4) != 0;
  }
  board_["Label2"].text = link_text(r.link_status);
}

BrowserLaunch browser_launch_for(const TTVKDevice& device, const std::string& port_field) {
  if (device.bootloader_mode != 0) return {BrowserLaunch::Kind::RefuseBootLoader, {}};
  std::string port_part;
  if (port_field != "80" && port_field != "?") {
    const bool digits = !port_field.empty() && port_field.size() <= 5 &&
                        port_field.find_first_not_of("0123456789") == std::string::npos;
    const long port = digits ? std::stol(port_field) : 0;
    if (port < 1 || port > 65535) return {BrowserLaunch::Kind::RefusePort, {}};
    port_part = ":" + port_field;
  }
  return {BrowserLaunch::Kind::OpenUrl, "http://" + device.ip_text + port_part + "/"};
}

}  // namespace tvk
