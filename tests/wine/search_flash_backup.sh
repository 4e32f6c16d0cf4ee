#!/bin/bash
# tvk_search.exe under Wine against the Linux simulator on loopback: a
# search, a firmware update of every boot-loader device of a product (the
# EEPROM of each saved first) and a backup by MAC, read back as the Linux
# script reads them (tests/e2e/fleet_flash_and_backup.sh).
#
#   search_flash_backup.sh WINE TVK_SEARCH_EXE TVK_DEVSIM
#
# Loopback only: the broadcast and the bind address are 127.0.0.1. Every
# run of the program is bounded by `timeout`.
set -euo pipefail
wine=$1
search=$2
devsim=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim_pid=
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$devsim" --quiet --listen 127.0.0.1 --port "$port" \
  --device "product=49 mode=boot" --device "product=49 mode=boot" --device "product=49 mode=firmware" \
  > devsim.log 2>&1 &
sim_pid=$!
for _ in $(seq 300); do grep -q "ready: " devsim.log && break; sleep 0.1; done
grep -q "ready: " devsim.log || fail "the simulator did not start"

python3 "$here/../e2e/firmware_image.py" fw.bin

# A port of the system's choosing: under Wine a socket closed and bound again
# at once to the same port is now and then refused while the old one is still
# being torn down, and the tool opens its socket anew for every request.
net=(--broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1 --local-port 0 --search-time 400)
run() { timeout 120 "$wine" "$search" "$@"; }

# The search: every device listed, as on Linux. Windows ends lines with CR LF.
rc=0
run "${net[@]}" > search.txt 2> search.err || rc=$?
tr -d '\r' < search.txt > search.lf
[ "$rc" -eq 0 ] || { cat search.lf search.err >&2; fail "search: exit code $rc"; }
grep -q "^3 devices found" search.lf || { cat search.lf >&2; fail "search: not 3 devices"; }
for mac in 02:00:00:00:00:01 02:00:00:00:00:02 02:00:00:00:00:03; do
  grep -q "MAC $mac  IP 127.0.1." search.lf || { cat search.lf >&2; fail "search: $mac not listed"; }
done

# The firmware update of both boot-loader devices, each backed up first.
rc=0
# Not verified here: a verified device runs its firmware afterwards, and the
# backups below need its boot loader.
run flash fw.bin --product 49 --backup-dir saved --json --no-verify "${net[@]}" > flash.json 2> flash.err || rc=$?
[ "$rc" -eq 0 ] || { cat flash.json flash.err >&2; fail "flash: exit code $rc"; }
python3 - <<'PY'
import json, os
report = json.load(open("flash.json"))
devices = {d["mac"]: d for d in report["devices"]}
assert report["operation"] == "flash"
assert sorted(devices) == ["02:00:00:00:00:01", "02:00:00:00:00:02"], devices
for d in devices.values():
    assert d["result"] == "pass", d
    assert d["message"].startswith("Firmware Update completed successfully"), d
    name = os.path.basename(d["backup_file"].replace("\\", "/"))
    assert name.startswith("eeprom-" + d["mac"].replace(":", "-") + "-") and name.endswith(".epb"), name
    assert os.path.getsize(os.path.join("saved", name)) == 8192
assert report["totals"] == {"devices": 2, "passed": 2, "failed": 0}, report["totals"]
PY

# A backup by MAC and by address (EEPROM access is the boot loader's); the
# flash's backups are kept.
rc=0
run backup --mac 02:00:00:00:00:01 --ip 127.0.1.2 --backup-dir saved --json "${net[@]}" > backup.json 2> backup.err ||
  rc=$?
[ "$rc" -eq 0 ] || { cat backup.json backup.err >&2; fail "backup: exit code $rc"; }
python3 - <<'PY'
import json, os
report = json.load(open("backup.json"))
assert [d["result"] for d in report["devices"]] == ["pass", "pass"], report
for d in report["devices"]:
    assert d["message"] == "save EEPROM completed", d
    name = os.path.basename(d["backup_file"].replace("\\", "/"))
    assert name.endswith("-2.epb"), name  # the flash's backup is kept
    assert os.path.getsize(os.path.join("saved", name)) == 8192, name
assert len(os.listdir("saved")) == 4, os.listdir("saved")
PY

# A usage error is refused with the Linux program's words and exit code.
rc=0
run restore missing.epb --all "${net[@]}" > /dev/null 2> missing.txt || rc=$?
[ "$rc" -eq 2 ] && grep -q "restore: no such file: missing.epb" missing.txt || fail "usage error: exit code $rc"
echo "tvk_search.exe under Wine: search, flash and backup passed"
