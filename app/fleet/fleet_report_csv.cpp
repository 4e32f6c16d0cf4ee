/*
 * Writes the batch report as CSV, starting with a fixed header line. Each result becomes one line
 * of nine cells, every cell passed through csv_field and joined with commas. The product is blank
 * for a device that was not found, and seconds are printed with three decimals.
 */
#include "app/fleet/fleet_report_csv.h"

#include <cstdio>

#include "app/shell/device_list_text.h"

namespace tvk {

std::string report_csv(const std::vector<JobResult>& results) {
  std::string out = "mac,ip,product,product_id,operation,result,message,backup_file,seconds\n";
  for (const JobResult& r : results) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    const std::vector<std::string> cells{r.device.mac_text,
                                         r.device.ip_text,
                                         r.found ? product_name(r.device.product_id) : std::string(),
                                         std::to_string(r.device.product_id),
                                         operation_name(r.operation),
                                         r.passed ? "pass" : "fail",
                                         r.message,
                                         r.backup_file,
                                         seconds};
    // A comma goes before every cell except the first.
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + csv_field(cells[i]);
    out += "\n";
  }
  return out;
}

}  // namespace tvk
