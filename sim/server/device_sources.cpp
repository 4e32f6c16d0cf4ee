/*
 * Gathers the simulated devices from the demo set, the device files and the --device lines. The
 * count of devices gathered so far goes to each reader, and all errors are collected before a
 * final duplicate-MAC check.
 */
#include "sim/server/device_sources.h"

#include <algorithm>

#include "sim/demo_network.h"
#include "sim/device_file.h"

namespace tvk::sim {

namespace {

// Moves every device and every error of one file's result onto the combined lists.
void take(DeviceListResult result, std::vector<SimDevice>& devices,
          std::vector<std::string>& errors) {
  for (SimDevice& device : result.devices) devices.push_back(std::move(device));
  for (std::string& error : result.errors) errors.push_back(std::move(error));
}

}  // namespace

bool collect_devices(const ServerOptions& options, std::vector<SimDevice>& devices,
                     std::vector<std::string>& errors) {
  // Both outputs are cleared first, so a second call does not stack onto the first.
  devices.clear();
  errors.clear();
  if (options.demo) devices = demo_devices();
  for (const std::string& path : options.device_files)
    take(read_device_file(path, static_cast<int>(devices.size())), devices, errors);
  for (const std::string& line : options.device_lines) {
    SimDevice device;
    std::string error;
    if (parse_device_line(line, static_cast<int>(devices.size()), device, error))
      devices.push_back(std::move(device));
    else
      errors.push_back("--device \"" + line + "\": " + error);
  }
  // A file with a MAC twice has said so already.
  const std::string duplicate = duplicate_mac_error(devices);
  // The duplicate report is added only when it is non-empty and no error already ends with the
  // same text, so it never appears twice.
  const bool reported = std::any_of(errors.begin(), errors.end(),
                                    [&](const std::string& e) { return e.ends_with(duplicate); });
  if (!duplicate.empty() && !reported) errors.push_back(duplicate);
  return errors.empty();
}

}  // namespace tvk::sim
