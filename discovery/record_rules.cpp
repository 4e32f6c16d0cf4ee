/*
 * Provides two fixed rule sets, each pairing a decoder with a list-text builder. The current set
 * uses the shared decoder directly. The older set rewrites each newly added record to the older
 * layout. Helpers give the older product names, version texts and list texts.
 */
#include "discovery/record_rules.h"

namespace tvk {

namespace {

// Decodes as the current program does. Then, only for a newly added record, it keeps the low byte
// of the product id, drops the boot-loader version, text and link fields, and takes the firmware
// version from bytes 11 and 12.
DecodeResult decode_older(DeviceTable& table, const Datagram& reply, bool /*bootloader_only*/) {
  // The older program has no boot-loader-only search.
  const DecodeResult result = decode_search_reply(table, reply, false);
  if (result != DecodeResult::Added) return result;
  // On Added the new record sits at device_count - 1.
  TTVKDevice& r = table.records[static_cast<std::size_t>(table.device_count - 1)];
  r.product_id &= 0xFF;
  r.bl_version_major = r.bl_version_minor = 0;
  r.fw_version_major = reply.at(11);
  r.fw_version_minor = reply.at(12);
  r.bl_version_text.clear();
  r.fw_version_text = older_version_text(r.fw_version_major, r.fw_version_minor, r.bootloader_mode != 0);
  r.link_mode = r.link_status = 0;
  return result;
}

}  // namespace

// Function-local statics are built once on first call and shared by reference afterwards.
const RecordRules& current_record_rules() {
  static const RecordRules rules{decode_search_reply, device_list_text};
  return rules;
}

const RecordRules& older_record_rules() {
  static const RecordRules rules{decode_older, older_list_text};
  return rules;
}

std::string older_product_name(std::uint16_t product_id) {
  // The older table is the first rows of the current one, plus two.
  if ((product_id >= 1 && product_id <= 7) || product_id == 189 || product_id == 250)
    return product_name(product_id);
  return "unkown";
}

std::string older_version_text(std::uint8_t major, std::uint8_t minor, bool bootloader) {
  std::string minor_text = std::to_string(minor);
  // Pads to two digits: major 1, minor 2 with bootloader set gives "Boot-LDR v1.02", while minor
  // 15 stays "v1.15".
  if (minor < 10) minor_text = "0" + minor_text;
  return std::string(bootloader ? "Boot-LDR " : "") + "v" + std::to_string(major) + "." + minor_text;
}

std::string older_list_text(const TTVKDevice& r) {
  std::string text = older_product_name(r.product_id);
  // Products 1 and 6 with at least two variants show the count, e.g. " 8x".
  if ((r.product_id == 1 || r.product_id == 6) && r.variant_count >= 2)
    text += " " + std::to_string(r.variant_count) + "x";
  text += ", " + r.fw_version_text;
  // A name is appended only for product 1, and only when it differs from "StellarPowerNode".
  if (r.product_id == 1 && !r.device_name.empty() && r.device_name != "StellarPowerNode")
    text += ", " + r.device_name;
  return text;
}

}  // namespace tvk
