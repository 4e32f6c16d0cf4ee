#pragma once
// How a program reads search replies into device records and names its list
// entries. The current program and the older one read the same bytes but
// keep different versions and name the products differently.

#include <string>

#include "discovery/tvk_udp.h"

namespace tvk {

struct RecordRules {
  DecodeResult (*decode)(DeviceTable& table, const Datagram& reply, bool bootloader_only);
  std::string (*list_text)(const TTVKDevice& record);
};

// Boot-loader and firmware versions, the full product table.
const RecordRules& current_record_rules();

// One version pair (bytes 11 and 12, whatever the mode), one byte of product
// id with the short product table, "Boot-LDR v1.02" texts.
const RecordRules& older_record_rules();

// The older product table: ids 1 to 7, 189 and 250, everything else "unkown".
std::string older_product_name(std::uint16_t product_id);
// "v1.05", "Boot-LDR v1.02": the minor number always has two digits.
std::string older_version_text(std::uint8_t major, std::uint8_t minor, bool bootloader);
// "Stellar Power Node 8x, v1.05, Rack 3"
std::string older_list_text(const TTVKDevice& record);

}  // namespace tvk
