/*
 * Keeps the demo network as device-file text and turns it into simulated devices with the same
 * parser that reads device files, so the built-in text must parse without a single error.
 */
#include "sim/demo_network.h"

#include <stdexcept>

#include "sim/device_file.h"

namespace tvk::sim {

std::string_view demo_device_list_text() {
  return R"(# Atmel, version 2, firmware mode, announces its name with command 8
version=2 product=1 mode=firmware fw=3.2 variants=8 mac=02:00:00:00:01:11 ip=127.0.1.11 name="Desk PDU"
# Atmel, version 3, boot loader 2.6 (too old to enter the firmware)
version=3 product=4 mode=boot bl=2.6 fw=1.9 mac=02:00:00:00:01:12 ip=127.0.1.12 port=8080
# Freescale, version 3, firmware mode, DHCP
version=3 product=17 mode=firmware fw=4.1 variants=12 mac=02:00:00:00:01:13 ip=127.0.1.13 port=8080 flags=1
# ColdFire, version 4, boot-loader mode, name in EEPROM for the name query;
# the rest of its EEPROM holds a pattern, for saving and restoring it
version=4 product=49 mode=boot bl=2.7 fw=1.5 mac=02:00:00:00:01:31 ip=127.0.1.31 link=auto status=7 coldfire_name="Rack 3" eeprom=pattern
# ColdFire, version 4, firmware mode, manual 10/100 half duplex, password and ACL
version=4 product=65 mode=firmware bl=2.8 fw=2.3 mac=02:00:00:00:01:15 ip=127.0.1.15 link=3 status=3 flags=6
# ColdFire, version 4, boot loader without firmware, erased EEPROM
version=4 product=53 mode=boot bl=3.0 fw=none mac=02:00:00:00:01:16 ip=127.0.1.16 link=auto status=0
# Atmel, version 2, boot-loader mode
version=2 product=7 mode=boot bl=2.5 fw=2.0 mac=02:00:00:00:01:17 ip=127.0.1.17
# no controller family, version 4, firmware mode
version=4 product=144 mode=firmware bl=2.7 fw=1.0 mac=02:00:00:00:01:18 ip=127.0.1.18 port=80
# Deliberate mistakes, for the warnings of the list:
# an Atmel device with the IP address of 02:00:00:00:01:13
version=4 product=6 mode=firmware bl=2.7 fw=2.2 mac=02:00:00:00:01:19 ip=127.0.1.13
# a clone of 02:00:00:00:01:18 at another address: listed once, with a warning
version=4 product=144 mode=firmware bl=2.7 fw=1.0 mac=02:00:00:00:01:18 ip=127.0.1.28 port=80 shared_mac=yes
# an Atmel device (always reached by broadcast) outside every subnet of the workstation
version=4 product=5 mode=boot bl=2.6 fw=1.1 mac=02:00:00:00:01:20 ip=192.168.77.20 netmask=255.255.255.0 gateway=192.168.77.1
)";
}

std::vector<SimDevice> demo_devices() {
  // No first ordinal is passed, so the parser uses its default, which matters only for lines
  // without mac or ip.
  DeviceListResult result = parse_device_list(demo_device_list_text());
  // Any error here means the built-in text is broken, so the first message is thrown as a
  // logic_error instead of a shorter list being returned.
  if (!result.ok()) throw std::logic_error("demo network: " + result.errors.front());
  return std::move(result.devices);
}

}  // namespace tvk::sim
