/*
 * Decodes search replies into TTVKDevice records and keeps the device table. decode_device_record
 * reads fields at offsets that depend on the reply's protocol version. decode_search_reply adds
 * the record, filters it out, or merges it into a listed record with the same MAC. The text
 * helpers turn network bytes and records into display strings.
 */
#include "discovery/tvk_udp.h"

#include <algorithm>

namespace tvk {

namespace {

// Turns a Latin-1 byte into UTF-8: bytes 0xA0 to 0xFF become two bytes, e.g. 0xE9 gives 0xC3 0xA9.
// C0 and C1 controls and DEL become '?'.
void append_latin1_as_utf8(std::string& out, std::uint8_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
    out.push_back('?');  // control characters are never shown as such
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string network_text(const Datagram& d, int first, int max_chars, bool stop_at_255) {
  std::string text;
  // Example: first 11 and max 32 on a 30-byte datagram read bytes 11 to 28. When the datagram is
  // too short, end is at or below first and the result is empty.
  const int end = std::min(first + max_chars, d.length - 1);  // the checksum is no character
  for (int i = first; i < end; ++i) {
    const std::uint8_t c = d.at(i);
    // A 0 byte always ends the text; 255 ends it only when stop_at_255 is set.
    if (c == 0 || (stop_at_255 && c == 255)) break;
    append_latin1_as_utf8(text, c);
  }
  return text;
}

// Up to fifteen characters from byte 11, stopping at 0 or 255.
std::string name_from_datagram(const Datagram& d) { return network_text(d, 11, 15, true); }

TTVKDevice decode_device_record(const Datagram& reply) {
  TTVKDevice r;
  std::copy(reply.mac(), reply.mac() + 6, r.mac.begin());
  r.mac_text = format_mac(reply.mac());
  r.protocol_version = reply.version();
  int next = 0;
  // Version 4 and up: a two-byte product id, high byte first, then the boot-loader and firmware
  // versions; the following fields start at 17.
  if (reply.version() >= 4) {
    r.product_id = static_cast<std::uint16_t>(reply.at(11) * 256 + reply.at(12));
    r.bl_version_major = reply.at(13);
    r.bl_version_minor = reply.at(14);
    r.fw_version_major = reply.at(15);
    r.fw_version_minor = reply.at(16);
    next = 17;
  } else {
    // Older replies carry one version pair. Byte 15, read below as the boot-loader mode, decides
    // whether it is the boot-loader or the firmware version.
    if (reply.at(15) != 0) {
      r.bl_version_major = reply.at(11);
      r.bl_version_minor = reply.at(12);
    } else {
      r.fw_version_major = reply.at(11);
      r.fw_version_minor = reply.at(12);
    }
    r.product_id = reply.at(13);
    r.variant_count = reply.at(14);
    next = 15;
  }
  r.bl_version_text = format_version(r.bl_version_major, r.bl_version_minor);
  r.fw_version_text = format_version(r.fw_version_major, r.fw_version_minor);

  // The boot-loader mode is at 15 before version 4 and at 17 from then on; address, netmask and
  // gateway follow, four bytes each.
  r.bootloader_mode = reply.at(next++);

  std::uint8_t group[4];
  auto dotted = [&](int at) {
    for (int i = 0; i < 4; ++i) group[i] = reply.at(at + i);
    return format_dotted(group);
  };
  r.ip_text = dotted(next);
  r.netmask_text = dotted(next + 4);
  r.gateway_text = dotted(next + 8);
  next += 12;
  // Only version 4 and up carries link mode and status before the flags byte.
  if (reply.version() >= 4) {
    r.link_mode = reply.at(next++);
    r.link_status = reply.at(next++);
  }
  r.flags = reply.at(next++);
  // Stays 65535 below version 3; from version 3 on the port follows the flags, high byte first.
  r.http_port = 65535;
  if (reply.version() >= 3) r.http_port = reply.at(next) * 256 + reply.at(next + 1);
  return r;
}

DecodeResult decode_search_reply(DeviceTable& table, const Datagram& reply, bool bootloader_only) {
  // The record is decoded in full even when it ends up dropped.
  const int n = table.device_count;
  TTVKDevice r = decode_device_record(reply);
  const bool filtered = bootloader_only && r.bootloader_mode == 0;
  for (int i = 0; i < n; ++i) {
    TTVKDevice& listed = table.records[static_cast<std::size_t>(i)];
    if (listed.mac_text != r.mac_text) continue;
    // Every device answers each of the search requests; only a reply that
    // differs in address or product comes from another device.
    const bool same_device =
        listed.ip_text == r.ip_text && (listed.product_id & 0xFF) == (r.product_id & 0xFF);
    // A listed MAC with the same address and the same low product byte is the same device
    // answering again. In boot-loader-only mode, a non-boot-loader reply with a listed MAC is also
    // dropped here.
    if (same_device || filtered) return DecodeResult::Duplicate;
    auto& others = listed.same_mac_ips;
    // Each other address is kept once, so later replies from that device return Duplicate.
    if (std::find(others.begin(), others.end(), r.ip_text) != others.end()) return DecodeResult::Duplicate;
    others.push_back(r.ip_text);
    return DecodeResult::SameMac;
  }
  // Checked after the MAC search, so SameMac merges still happen once the table holds
  // kMaxListedDevices records.
  if (n >= kMaxListedDevices) return DecodeResult::TableFull;
  if (filtered) return DecodeResult::NotBootLoader;

  table.records[static_cast<std::size_t>(n)] = std::move(r);
  // n is below 255 here, so n + 1 fits the 8-bit count.
  table.device_count = static_cast<std::uint8_t>(n + 1);
  return DecodeResult::Added;
}

std::string product_name(std::uint16_t product_id) {
  // Only the low byte chooses the name, so ids 1 and 257 give the same text.
  switch (product_id & 0xFF) {
    case 1: return "Stellar Power Node";
    case 2: return "Time Beacon";
    case 3: return "Field Meter Pro";
    case 4: return "Net Relay Box";
    case 5: return "Net Control Box";
    case 6: return "Partner Relay Box";
    case 7: return "Net Switch Box";
    case 17: return "Stellar Power Node";
    case 33: return "Field Meter Pro";
    case 49: return "Stellar Power Node";
    case 50: return "Stellar Power Node 8x";
    case 51: return "Partner Relay Box";
    case 52: return "Partner Relay Box 8x";
    case 53: return "orla*pdu";
    case 54: return "Net Relay Box";
    case 55: return "Net Control Box";
    case 64: return "Field Meter Pro";
    case 65: return "Partner Time Server";
    case 80: return "orlaswitch";
    case 96: return "StellarLoadMeter";
    case 112: return "StellarSourceSelector";
    case 113: return "AutoSwapSwitch";
    case 128: return "Stellar Power Node 24x";
    case 144: return "Stellar Power Node 2X6";
    case 187: case 188: case 189: return "Varno BootLoader";
    case 250: return "Template Board";
    case 251: return "Template Fw B";
    case 252: return "Template Fw C";
    default: return "unkown TVK hardware";
  }
}

std::string device_list_text(const TTVKDevice& r) {
  std::string text = product_name(r.product_id);
  // Unlike product_name, this compares the full 16-bit id: products 1, 6 and 17 show the variant
  // count when it is at least 2.
  if ((r.product_id == 1 || r.product_id == 6 || r.product_id == 17) && r.variant_count >= 2)
    text += " " + std::to_string(r.variant_count) + "x";
  // In firmware mode the firmware version is shown. In boot-loader mode below protocol 4, only the
  // boot-loader version is shown. From protocol 4 on, a firmware version of 255.255 is left out;
  // otherwise both versions appear.
  if (r.bootloader_mode == 0)
    text += " - " + r.fw_version_text;
  else if (r.protocol_version < 4)
    text += ", BOOT-LDR (" + r.bl_version_text + ")";
  else if (r.fw_version_major == 255 && r.fw_version_minor == 255)
    text += " " + r.bl_version_text;
  else
    text += " " + r.fw_version_text + ", BOOT-LDR (" + r.bl_version_text + ")";
  if (r.product_id == 1 && !r.device_name.empty() && r.device_name != "StellarPowerNode")
    text += ", " + r.device_name;
  return text;
}

}  // namespace tvk
