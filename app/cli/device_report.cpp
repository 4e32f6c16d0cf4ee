/*
 * Builds the plain-text result of a search from the control board's list box and the device table,
 * pairing entries by position. Each device gets a numbered line with its list text, then a line of
 * network settings and a line of mode and versions. An arrival-interface line follows when one is
 * known, then one line per warning.
 */
#include "app/cli/device_report.h"

#include "protocol/product_family.h"

namespace tvk {

namespace {

std::string family_text(std::uint16_t product_id) {
  // Family::None, and any value without a case, falls through to "-".
  switch (family_of(product_id)) {
    case Family::Atmel: return "Atmel";
    case Family::Freescale: return "Freescale";
    case Family::ColdFire: return "ColdFire";
    case Family::None: break;
  }
  return "-";
}

std::string port_text(const TTVKDevice& r) {
  // Below protocol version 3 the port is shown as "?"; a reported 65535 is shown as 80.
  if (r.protocol_version < 3) return "?";
  return r.http_port == 65535 ? "80" : std::to_string(r.http_port);
}

std::string number(int value) { return std::to_string(value); }

}  // namespace

std::string device_report(const ControlBoard& board, const DeviceTable& table) {
  std::string out;
  const auto& items = board.ListBox1.items;
  // The loop stops at the shorter of the two lists, so a list entry without a record, or a record
  // without an entry, is not printed.
  for (std::size_t i = 0; i < items.size() && i < table.records.size(); ++i) {
    const TTVKDevice& r = table.records[i];
    out += std::to_string(i + 1) + ". " + items[i] + "\n";
    out += "   MAC " + r.mac_text + "  IP " + r.ip_text + "  netmask " + r.netmask_text + "  gateway " +
           r.gateway_text + "  HTTP port " + port_text(r) + "\n";
    out += std::string("   ") + (r.bootloader_mode ? "boot-loader mode" : "firmware running") + "  boot loader " +
           number(r.bl_version_major) + "." + number(r.bl_version_minor) + "  firmware " +
           number(r.fw_version_major) + "." + number(r.fw_version_minor) + "  TVK v" + number(r.protocol_version) +
           "  uC " + family_text(r.product_id) + "  product " + number(r.product_id) + "\n";
    if (!r.arrival_interface.empty()) out += "   interface " + r.arrival_interface + "\n";
    // warnings[i] is read only after has_warning has confirmed that entry i has warnings.
    if (board.ListBox1.has_warning(static_cast<int>(i)))
      for (const std::string& warning : board.ListBox1.warnings[i]) out += "   Warning: " + warning + "\n";
  }
  return out;
}

}  // namespace tvk
