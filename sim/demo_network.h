#pragma once
// A small mixed network for demonstrations and end-to-end checks: protocol
// versions 2, 3 and 4, devices in boot-loader and firmware mode, Atmel,
// Freescale, ColdFire and family-less products, a product-1 device that
// announces a name and a ColdFire device with a name in its EEPROM.

#include <string_view>
#include <vector>

#include "sim/sim_device.h"

namespace tvk::sim {

// The demo network in the device-file format.
std::string_view demo_device_list_text();

std::vector<SimDevice> demo_devices();

}  // namespace tvk::sim
