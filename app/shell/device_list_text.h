#pragma once
// The found devices as text: the table, CSV and JSON that `tvk_search list`
// prints and the support bundle holds, and the JSON and CSV quoting they use.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/tvk_udp.h"

namespace tvk {

enum class ListFormat { Table, Csv, Json };

// The JSON documents the tool writes (nlohmann-json), their keys in the
// order they were set.
using JsonDocument = nlohmann::ordered_json;

// Text from the network, which may be anything, as UTF-8 a JSON document
// can hold: UTF-8 sequences stay, every other byte is taken as Latin-1.
// (Control characters are escaped when the document is printed.)
std::string utf8_text(std::string_view bytes);
// A document as printed: two spaces of indent per level, a final newline.
std::string json_document_text(const JsonDocument& document);
// A CSV field, quoted when it holds a comma, quote or line break.
std::string csv_field(std::string_view text);
// Rows of text as columns as wide as their widest cell, one line per row.
std::string text_columns(const std::vector<std::vector<std::string>>& rows);

// The found devices with the interface each answered on and its warnings
// (`warnings[i]` for `devices[i]`, as device_warnings() gives them; missing
// entries count as none): the table and CSV join the sentences with "; ",
// JSON gives them as an array.
std::string device_list(const std::vector<TTVKDevice>& devices,
                        const std::vector<std::vector<std::string>>& warnings, ListFormat format);

}  // namespace tvk
