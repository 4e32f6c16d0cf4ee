#!/bin/bash
# tvk_search against tvk_devsim's demo network on loopback: the demo's
# deliberate mistakes (an address used twice, a MAC used twice, a device at
# 192.168.77.20, outside the workstation's subnets) are printed as warnings
# under the devices concerned. Everything stays on 127.0.0.0/8: the
# requests go to 127.0.0.1, and the device at 192.168.77.20 is an Atmel
# device, which is only ever reached by broadcast.
#
# usage: loopback_demo_warnings.sh tvk_search tvk_devsim
set -u
tvk_search=$1 tvk_devsim=$2
. "$(dirname "$0")/../support/loopback_demo.sh" "$tvk_devsim"

timeout 60 "$tvk_search" "${net[@]}" >"$work/out.txt" 2>&1 || fail "tvk_search failed"

grep -qx "10 devices found" "$work/out.txt" || fail "not the ten demo devices with their own MAC"
# Each warning follows the block of its device.
expect_after() {
  local device=$1 warning=$2
  awk -v d="$device" -v w="$warning" '
    /^[0-9]+\. / { in_block = 0 }
    index($0, d) { in_block = 1 }
    in_block && $0 == "   Warning: " w { found = 1 }
    END { exit !found }' "$work/out.txt" || fail "no warning '$warning' for $device"
}
expect_after "MAC 02:00:00:00:01:13 " \
  "IP address 127.0.1.13 is also used by the device with MAC 02:00:00:00:01:19."
expect_after "MAC 02:00:00:00:01:19 " \
  "IP address 127.0.1.13 is also used by the device with MAC 02:00:00:00:01:13."
expect_after "MAC 02:00:00:00:01:18 " \
  "MAC 02:00:00:00:01:18 answered from 127.0.1.18 and 127.0.1.28: more than one device uses it; the list shows the first."
expect_after "MAC 02:00:00:00:01:20 " \
  "IP address 192.168.77.20 is outside every subnet of this workstation: its web page will not open."
[ "$(grep -c '^   Warning: ' "$work/out.txt")" -eq 4 ] || fail "other devices were warned about"
echo "PASS: tvk_search prints the demo's warnings"
