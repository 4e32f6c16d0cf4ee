#pragma once
// The IPv4 subnets of this workstation, for the warning about devices that
// lie outside all of them.

#include <vector>

#include "discovery/device_warnings.h"

namespace tvk {

// One subnet per IPv4 address (with its netmask) of every network interface
// that is up, loopback included; empty when none can be read.
std::vector<Ipv4Subnet> workstation_subnets();

}  // namespace tvk
