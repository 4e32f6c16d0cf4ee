#pragma once
// What the command line prints: the device list (table, CSV or JSON), the
// per-device report of a batch (table or one JSON document), and the exit
// code a script can rely on.

#include <string>
#include <string_view>
#include <vector>

#include "app/fleet/service_job.h"
#include "discovery/tvk_udp.h"

namespace tvk {

enum class ListFormat { Table, Csv, Json };

// Exit codes of tvk_search: every device passed; some failed (a named
// device that was not found counts as failed); usage; no device matched;
// the tool's UDP port could not be opened, so nothing was searched.
inline constexpr int kExitAllPassed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;
inline constexpr int kExitNoSocket = 4;

// A JSON string with its quotes. Text from the network may be anything:
// control characters are escaped, and bytes that are not UTF-8 are taken as
// Latin-1, so the document is always valid.
std::string json_string(std::string_view text);
// A CSV field, quoted when it holds a comma, quote or line break.
std::string csv_field(std::string_view text);

// The found devices with the interface each answered on and its warnings
// (`warnings[i]` for `devices[i]`, as device_warnings() gives them; missing
// entries count as none): the table and CSV join the sentences with "; ",
// JSON gives them as an array.
std::string device_list(const std::vector<TTVKDevice>& devices,
                        const std::vector<std::vector<std::string>>& warnings, ListFormat format);

std::string report_table(const std::vector<JobResult>& results);
// {"operation": ..., "devices": [{"mac", "ip", "product", "product_id",
//  "operation", "result": "pass"|"fail", "message", "backup_file",
//  "seconds"}, ...], "totals": {"devices", "passed", "failed"}}
std::string report_json(const std::vector<JobResult>& results, std::string_view operation);

int exit_code(const std::vector<JobResult>& results);

}  // namespace tvk
