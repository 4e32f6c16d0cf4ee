#pragma once
// What the command line prints: the device list (device_list_text.h), the
// per-device report of a batch (table or one JSON document), and the exit
// code a script can rely on.

#include <string>
#include <string_view>
#include <vector>

#include "app/fleet/service_job.h"
#include "app/shell/device_list_text.h"
#include "discovery/tvk_udp.h"

namespace tvk {

// Exit codes of tvk_search: every device passed; some failed (a named
// device that was not found counts as failed); usage; no device matched;
// the tool's UDP port could not be opened, so nothing was searched.
inline constexpr int kExitAllPassed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;
inline constexpr int kExitNoSocket = 4;

std::string report_table(const std::vector<JobResult>& results);
// One JSON document: {"operation": ..., "devices": [{"mac", "ip",
//  "product", "product_id", "operation", "result": "pass"|"fail", "message",
//  "backup_file", "seconds"; a flash also "verified": true|false|null and
//  "running": "vM.N"|null; a device done by an earlier run of the journal
//  "earlier_run": true}, ...], "totals": {"devices", "passed", "failed"}}
std::string report_json(const std::vector<JobResult>& results, std::string_view operation);

int exit_code(const std::vector<JobResult>& results);

}  // namespace tvk
