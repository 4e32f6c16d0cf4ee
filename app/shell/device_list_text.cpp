/*
 * Renders found devices as an aligned table, CSV or JSON, all built from one row of thirteen cells
 * per device. device_list builds the header and each device's cells; text_columns pads them for
 * the table, csv_field quotes them for CSV, and for JSON utf8_text makes each network string valid
 * UTF-8 before json_document_text prints it. Warnings come from a parallel vector whose missing
 * entries count as none.
 */
#include "app/shell/device_list_text.h"

#include <algorithm>
#include <cstdio>

namespace tvk {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are
// not one.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Bytes 80..C1 are continuation bytes or overlong two-byte leads, so they start no sequence.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  // A sequence cut off by the end of the text counts as none, so utf8_text takes its lead byte as
  // Latin-1.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0) ||
      (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90))
    return 0;
  return length;
}

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string mode_text(const TTVKDevice& d) { return d.bootloader_mode ? "boot loader" : "firmware"; }

std::string version_text(std::uint8_t major, std::uint8_t minor) {
  return "v" + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::string text_columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> width;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Rows may differ in length; the width vector grows to the longest row.
      if (width.size() <= i) width.push_back(0);
      width[i] = std::max(width[i], row[i].size());
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
      line += i + 1 == row.size() ? row[i] : pad(row[i], width[i]) + "  ";
    out += line + "\n";
  }
  return out;
}

std::string utf8_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = utf8_sequence(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {  // Latin-1: U+0080 to U+00FF in two bytes
      // For example a lone byte E9 becomes C3 A9, while a valid pair C3 A9 is copied unchanged by
      // the branch above.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string json_document_text(const JsonDocument& document) {
  // The replace handler makes dump() substitute U+FFFD for any invalid UTF-8 instead of throwing.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string csv_field(std::string_view text) {
  // Text with no comma, quote, CR or LF stays bare; otherwise each quote is doubled inside
  // surrounding quotes, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string device_list(const std::vector<TTVKDevice>& devices,
                        const std::vector<std::vector<std::string>>& warnings, ListFormat format) {
  const std::vector<std::string> head{"mac",      "ip",      "product_id", "product", "mode",
                                      "protocol", "bootloader", "firmware", "netmask", "gateway",
                                      "name",     "interface", "warnings"};
  auto warnings_of = [&](std::size_t n) {
    // Returns a copy, so an index past the end of warnings yields an empty list instead of reading
    // out of range.
    return n < warnings.size() ? warnings[n] : std::vector<std::string>{};
  };
  auto cells = [&](std::size_t n) {
    const TTVKDevice& d = devices[n];
    std::string joined;
    // Sentences are joined with "; " and no leading separator, so no warnings give an empty cell.
    for (const std::string& w : warnings_of(n)) joined += (joined.empty() ? "" : "; ") + w;
    return std::vector<std::string>{d.mac_text, d.ip_text, std::to_string(d.product_id),
                                    product_name(d.product_id), mode_text(d),
                                    std::to_string(d.protocol_version),
                                    version_text(d.bl_version_major, d.bl_version_minor),
                                    version_text(d.fw_version_major, d.fw_version_minor),
                                    d.netmask_text, d.gateway_text, d.device_name,
                                    d.arrival_interface, joined};
  };
  std::string out;
  switch (format) {
    case ListFormat::Table: {
      std::vector<std::vector<std::string>> rows{head};
      for (std::size_t n = 0; n < devices.size(); ++n) rows.push_back(cells(n));
      return text_columns(rows);
    }
    case ListFormat::Csv: {
      std::vector<std::vector<std::string>> rows{head};
      for (std::size_t n = 0; n < devices.size(); ++n) rows.push_back(cells(n));
      for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + csv_field(row[i]);
        out += line + "\n";
      }
      return out;
    }
    case ListFormat::Json: {
      JsonDocument list{{"devices", JsonDocument::array()}};
      for (std::size_t n = 0; n < devices.size(); ++n) {
        const auto row = cells(n);
        JsonDocument device;
        for (std::size_t i = 0; i < head.size(); ++i) {
          // The warnings become an array and product_id and protocol become numbers; every other
          // cell goes through utf8_text, so Latin-1 bytes keep their characters instead of being
          // replaced when printed.
          if (head[i] == "warnings") {
            JsonDocument sentences = JsonDocument::array();
            for (const std::string& w : warnings_of(n)) sentences.push_back(utf8_text(w));
            device[head[i]] = std::move(sentences);
          } else if (head[i] == "product_id") {
            device[head[i]] = devices[n].product_id;
          } else if (head[i] == "protocol") {
            device[head[i]] = devices[n].protocol_version;
          } else {
            device[head[i]] = utf8_text(row[i]);
          }
        }
        // Added after the loop, so with ordered_json this key follows "warnings" in every device
        // object.
        device["bootloader_mode"] = devices[n].bootloader_mode;
        list["devices"].push_back(std::move(device));
      }
      // Set after the devices array, so "count" prints last.
      list["count"] = devices.size();
      return json_document_text(list);
    }
  }
  // Reached only for a format value outside the enum, giving an empty text.
  return out;
}

}  // namespace tvk
