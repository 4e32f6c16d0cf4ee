#!/bin/bash
# tvk_search --support-bundle against tvk_devsim's demo network on loopback,
# after a plain search and after the list command: one .zip with the log,
# the capture, the device list with its warnings and the version, read with
# Python's zipfile; a bundle that cannot be written fails the run.
# Everything stays on 127.0.0.0/8.
#
# usage: loopback_support_bundle.sh tvk_search tvk_devsim
set -u
tvk_search=$1 tvk_devsim=$2
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
. "$(dirname "$0")/../support/loopback_demo.sh" "$tvk_devsim"

# The archive's files and what they say: the ten demo devices, the demo's
# four warnings, the search in the log, datagrams both ways in the capture.
check_bundle() {
  python3 - "$1" "$2" <<'PY' || fail "bundle $1"
import json, struct, sys, zipfile
path, log_line = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path)
assert z.testzip() is None, "a file fails its CRC"
names = z.namelist()
assert names == ["log.txt", "trace.pcap", "devices.json", "about.json"], names
log = z.read("log.txt").decode()
assert log_line + "\r\n" in log, log
pcap = z.read("trace.pcap")
assert struct.unpack("<I", pcap[:4])[0] == 0xA1B2C3D4 and len(pcap) > 24 + 10 * 44, len(pcap)
devices = json.loads(z.read("devices.json"))
assert devices["count"] == 10, devices["count"]
warned = [d["mac"] for d in devices["devices"] if d["warnings"]]
assert sorted(warned) == ["02:00:00:00:01:13", "02:00:00:00:01:18", "02:00:00:00:01:19",
                          "02:00:00:00:01:20"], warned
about = json.loads(z.read("about.json"))
assert about["version"] and about["host"].startswith("Host OS: "), about
assert about["settings_file"] is None, about
PY
}

# A plain search.
timeout 60 "$tvk_search" "${net[@]}" --support-bundle "$work/search.zip" >"$work/out.txt" 2>&1 ||
  fail "tvk_search --support-bundle failed"
grep -qx "10 devices found" "$work/out.txt" || fail "not the ten demo devices"
check_bundle "$work/search.zip" "10 devices found"
echo "PASS: a search's support bundle"

# A command: the list, with its JSON beside the bundle's.
timeout 60 "$tvk_search" list "${net[@]}" --format json --support-bundle "$work/list.zip" \
  >"$work/out.txt" 2>&1 || fail "tvk_search list --support-bundle failed"
check_bundle "$work/list.zip" "10 devices found"
python3 -c 'import sys, zipfile
printed = open(sys.argv[1]).read()
assert zipfile.ZipFile(sys.argv[2]).read("devices.json").decode() == printed, "not what list printed"' \
  "$work/out.txt" "$work/list.zip" || fail "the list's devices.json differs from what it printed"
echo "PASS: a command's support bundle holds the device list it printed"

# A folder that is not there: the run fails and says why.
timeout 60 "$tvk_search" "${net[@]}" --support-bundle "$work/no/such/folder/b.zip" >"$work/out.txt" 2>&1
[ $? -eq 1 ] || fail "an unwritable bundle did not fail the run"
grep -q "^--support-bundle: .*no/such/folder" "$work/out.txt" || fail "no reason given"
echo "PASS: a bundle that cannot be written fails the run"
