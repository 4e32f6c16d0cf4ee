#pragma once
// The devices tvk_devsim serves: the demo network, device files and single
// --device descriptions, in that order, numbered on from one another.

#include <string>
#include <vector>

#include "sim/server/server_options.h"
#include "sim/sim_device.h"

namespace tvk::sim {

// Fills devices; returns false with every problem in errors.
bool collect_devices(const ServerOptions& options, std::vector<SimDevice>& devices,
                     std::vector<std::string>& errors);

}  // namespace tvk::sim
