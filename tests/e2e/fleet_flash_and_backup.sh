#!/bin/bash
# A script services a batch of simulated devices on loopback the way a
# configuration-management run would: it flashes every boot-loader device of
# a product (the EEPROM of each saved first), backs up two devices by MAC
# and address, and reads the JSON reports and the exit codes back.
#
#   fleet_flash_and_backup.sh TVK_SEARCH TVK_DEVSIM
set -euo pipefail
search=$1
devsim=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$devsim" --quiet --listen 127.0.0.1 --port "$port" \
  --device "product=49 mode=boot" --device "product=49 mode=boot" \
  --device "product=49 mode=boot no_answer=page" --device "product=49 mode=firmware" \
  > devsim.log 2>&1 &
sim_pid=$!
for _ in $(seq 300); do grep -q "ready: " devsim.log && break; sleep 0.1; done
grep -q "ready: " devsim.log

python3 "$here/firmware_image.py" fw.bin

net=(--broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1 --search-time 400)
rc=0
# Not verified (the verification has a test of its own): a verified device
# runs its firmware afterwards, and the backups below need its boot loader.
# No retries either: the silent device fails after its first attempt.
"$search" flash fw.bin --product 49 --backup-dir saved --json --no-verify --retries 0 "${net[@]}" \
  > flash.json 2> flash.events || rc=$?
test "$rc" -eq 1  # one device never acknowledges a page

python3 - <<'PY'
import json, os
report = json.load(open("flash.json"))
devices = {d["mac"]: d for d in report["devices"]}
assert report["operation"] == "flash"
assert sorted(devices) == ["02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"], devices
for mac in ("02:00:00:00:00:01", "02:00:00:00:00:02"):
    assert devices[mac]["result"] == "pass", devices[mac]
    assert devices[mac]["message"].startswith("Firmware Update completed successfully"), devices[mac]
bad = devices["02:00:00:00:00:03"]
assert bad["result"] == "fail" and bad["message"] == "Page write TimeOut Error, quit firmware update!", bad
for d in devices.values():
    name = os.path.basename(d["backup_file"])
    assert name.startswith("eeprom-" + d["mac"].replace(":", "-") + "-") and name.endswith(".epb"), name
    assert os.path.getsize(d["backup_file"]) == 8192
assert report["totals"] == {"devices": 3, "passed": 2, "failed": 1}, report["totals"]
PY

rc=0
"$search" backup --mac 02:00:00:00:00:01 --ip 127.0.1.2 --backup-dir saved --json "${net[@]}" > backup.json || rc=$?
test "$rc" -eq 0
python3 - <<'PY'
import json, os
report = json.load(open("backup.json"))
assert [d["result"] for d in report["devices"]] == ["pass", "pass"], report
for d in report["devices"]:
    assert d["message"] == "save EEPROM completed"
    assert d["backup_file"].endswith("-2.epb"), d  # the flash's backup is kept
    assert os.path.getsize(d["backup_file"]) == 8192
PY

# Exit codes: no device matched; a usage error.
rc=0; "$search" ping --mac 02:00:00:00:00:99 "${net[@]}" > /dev/null || rc=$?
test "$rc" -eq 3
rc=0; "$search" flash "${net[@]}" --all > /dev/null 2>&1 || rc=$?
test "$rc" -eq 2
# A file that is not there, or a command that is not one, is refused before
# any device is searched for, saying what is wrong.
rc=0; "$search" restore missing.epb --all "${net[@]}" > /dev/null 2> missing.txt || rc=$?
test "$rc" -eq 2 && grep -q "restore: no such file: missing.epb" missing.txt
rc=0; "$search" frobnicate "${net[@]}" > /dev/null 2> unknown.txt || rc=$?
test "$rc" -eq 2 && grep -q "unknown command: frobnicate" unknown.txt
# --log and --trace with a command: after the report, the search's log and
# each device's under its result, with every datagram traced; with --json
# the document stays alone on standard output.
"$search" ping --mac 02:00:00:00:00:01 --trace "${net[@]}" > traced.txt
grep -q "^Log:" traced.txt && grep -q -- "--- 02:00:00:00:00:01: pass, answered in" traced.txt
grep -q -- "-- TX Time(.*) UDP Len(82) CA(9): 0x54 0x56 0x4B" traced.txt
"$search" ping --mac 02:00:00:00:00:01 --log --json "${net[@]}" > log.json 2> log.txt
python3 -c 'import json; assert json.load(open("log.json"))["totals"]["passed"] == 1'
grep -q "^Log:" log.txt && ! grep -q "TX Time" log.txt
echo "fleet script test passed"
