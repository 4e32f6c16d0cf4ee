#include "app/fleet/fleet_report.h"

#include <algorithm>
#include <cstdio>

namespace tvk {

namespace {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

std::string product_text(const JobResult& r) { return r.found ? product_name(r.device.product_id) : std::string(); }

}  // namespace

std::string report_table(const std::vector<JobResult>& results) {
  std::vector<std::vector<std::string>> rows{{"MAC", "IP", "PRODUCT", "RESULT", "SECONDS", "MESSAGE"}};
  for (const JobResult& r : results) {
    std::string message = r.message;
    if (!r.backup_file.empty()) message += " (backup " + r.backup_file + ")";
    rows.push_back({r.device.mac_text, r.device.ip_text, product_text(r), r.passed ? "pass" : "FAIL",
                    seconds_text(r.seconds), message});
  }
  const auto passed = std::count_if(results.begin(), results.end(), [](const JobResult& r) { return r.passed; });
  return text_columns(rows) + std::to_string(passed) + " of " + std::to_string(results.size()) + " devices passed\n";
}

std::string report_json(const std::vector<JobResult>& results, std::string_view operation) {
  std::string out = "{\"operation\": " + json_string(operation) + ", \"devices\": [";
  int passed = 0;
  for (std::size_t n = 0; n < results.size(); ++n) {
    const JobResult& r = results[n];
    passed += r.passed ? 1 : 0;
    out += n ? ",\n  {" : "\n  {";
    out += "\"mac\": " + json_string(r.device.mac_text);
    out += ", \"ip\": " + json_string(r.device.ip_text);
    out += ", \"product\": " + json_string(product_text(r));
    out += ", \"product_id\": " + std::to_string(r.device.product_id);
    out += ", \"operation\": " + json_string(operation_name(r.operation));
    out += ", \"result\": " + json_string(r.passed ? "pass" : "fail");
    out += ", \"message\": " + json_string(r.message);
    out += ", \"backup_file\": " + (r.backup_file.empty() ? std::string("null") : json_string(r.backup_file));
    out += ", \"seconds\": " + seconds_text(r.seconds) + "}";
  }
  out += results.empty() ? "], " : "\n], ";
  out += "\"totals\": {\"devices\": " + std::to_string(results.size()) + ", \"passed\": " +
         std::to_string(passed) + ", \"failed\": " + std::to_string(results.size() - static_cast<std::size_t>(passed)) +
         "}}\n";
  return out;
}

int exit_code(const std::vector<JobResult>& results) {
  if (std::none_of(results.begin(), results.end(), [](const JobResult& r) { return r.found; })) return kExitNoDevice;
  return std::all_of(results.begin(), results.end(), [](const JobResult& r) { return r.passed; })
             ? kExitAllPassed
             : kExitSomeFailed;
}

}  // namespace tvk
