#pragma once
// The per-device report of a batch as CSV: a header line, then one line per
// device, in the columns of the JSON report (mac, ip, product, product_id,
// operation, result, message, backup_file, seconds).

#include <string>
#include <vector>

#include "app/fleet/service_job.h"

namespace tvk {

std::string report_csv(const std::vector<JobResult>& results);

}  // namespace tvk
