#pragma once
// A small mixed network for demonstrations and end-to-end checks: protocol
// versions 2, 3 and 4, devices in boot-loader and firmware mode, Atmel,
// Freescale, ColdFire and family-less products, a product-1 device that
// announces a name and a ColdFire device with a name in its EEPROM.
// Firmware updates: the ColdFire boot-loader device 02:00:00:00:01:31 takes
// 512-byte pages, the Atmel boot-loader devices 01:12 and 01:17 take
// 128-byte pages; EEPROM transfers: 01:31 holds a pattern; entering the
// firmware: 01:16 has none and stays in its boot loader. Three deliberate
// mistakes: 01:19 has the IP address of 01:13, a second device answers
// with the MAC 01:18 from 127.0.1.28, and 01:20 (Atmel, so every request
// to it is a broadcast) has the address 192.168.77.20, outside loopback.

#include <string_view>
#include <vector>

#include "sim/sim_device.h"

namespace tvk::sim {

// The demo network in the device-file format.
std::string_view demo_device_list_text();

std::vector<SimDevice> demo_devices();

}  // namespace tvk::sim
