#pragma once
// The found devices as text: the table, CSV and JSON that `tvk_search list`
// prints and the support bundle holds, and the JSON and CSV quoting they use.

#include <string>
#include <string_view>
#include <vector>

#include "discovery/tvk_udp.h"

namespace tvk {

enum class ListFormat { Table, Csv, Json };

// A JSON string with its quotes. Text from the network may be anything:
// control characters are escaped, and bytes that are not UTF-8 are taken as
// Latin-1, so the document is always valid.
std::string json_string(std::string_view text);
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
