/*
 * Turns a batch's job results into what the command line prints: an aligned text table ending in a
 * pass count, one JSON document with per-device entries and totals, and the process exit code. A
 * result for a device that was not found gets a blank product and counts as failed in all of them.
 */
#include "app/fleet/fleet_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvk {

namespace {

// Three decimals, e.g. 12.34567 seconds prints as "12.346".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A not-found result holds only the name the choice gave, so its product stays blank.
std::string product_text(const JobResult& r) { return r.found ? product_name(r.device.product_id) : std::string(); }

}  // namespace

std::string report_table(const std::vector<JobResult>& results) {
  // The header is the first row, so text_columns aligns it with the data.
  std::vector<std::vector<std::string>> rows{{"MAC", "IP", "PRODUCT", "RESULT", "SECONDS", "MESSAGE"}};
  for (const JobResult& r : results) {
    std::string message = r.message;
    // The table has no backup column, so the backup file goes at the end of the message.
    if (!r.backup_file.empty()) message += " (backup " + r.backup_file + ")";
    rows.push_back({r.device.mac_text, r.device.ip_text, product_text(r), r.passed ? "pass" : "FAIL",
                    seconds_text(r.seconds), message});
  }
  const auto passed = std::count_if(results.begin(), results.end(), [](const JobResult& r) { return r.passed; });
  // E.g. three results with two passing end in "2 of 3 devices passed"; missing devices count in
  // the total.
  return text_columns(rows) + std::to_string(passed) + " of " + std::to_string(results.size()) + " devices passed\n";
}

std::string report_json(const std::vector<JobResult>& results, std::string_view operation) {
  // Text from devices, files and the tool passes through utf8_text before going into the document.
  JsonDocument report{{"operation", utf8_text(operation)}, {"devices", JsonDocument::array()}};
  std::size_t passed = 0;
  for (const JobResult& r : results) {
    passed += r.passed ? 1 : 0;
    JsonDocument device;
    device["mac"] = utf8_text(r.device.mac_text);
    device["ip"] = utf8_text(r.device.ip_text);
    device["product"] = utf8_text(product_text(r));
    device["product_id"] = r.device.product_id;
    device["operation"] = operation_name(r.operation);
    device["result"] = r.passed ? "pass" : "fail";
    device["message"] = utf8_text(r.message);
    // No backup is written as null, not as an empty string.
    device["backup_file"] = r.backup_file.empty() ? JsonDocument() : JsonDocument(utf8_text(r.backup_file));
    // E.g. 1.23456 s becomes 1234.56, rounds to 1235, and is stored as 1.235.
    device["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;  // to the millisecond
    // Only a flash reports verification; a missing verification result or running version becomes
    // null.
    if (r.operation == FleetOperation::Flash) {
      device["verified"] = r.verified ? JsonDocument(*r.verified) : JsonDocument();
      device["running"] = r.running.empty() ? JsonDocument() : JsonDocument(utf8_text(r.running));
    }
    // The key appears only when true.
    if (r.earlier) device["earlier_run"] = true;
    report["devices"].push_back(std::move(device));
  }
  // Failed is the rest of the results, so it includes devices that were not found.
  report["totals"] = {{"devices", results.size()}, {"passed", passed}, {"failed", results.size() - passed}};
  return json_document_text(report);
}

int exit_code(const std::vector<JobResult>& results) {
  // none_of is also true for an empty list, so no results at all gives kExitNoDevice too.
  if (std::none_of(results.begin(), results.end(), [](const JobResult& r) { return r.found; })) return kExitNoDevice;
  return std::all_of(results.begin(), results.end(), [](const JobResult& r) { return r.passed; })
             ? kExitAllPassed
             : kExitSomeFailed;
}

}  // namespace tvk
