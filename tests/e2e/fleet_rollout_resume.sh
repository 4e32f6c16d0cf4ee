#!/bin/bash
# A site rollout the way a technician runs one: thirty simulated devices on
# loopback flashed ten at a time after one canary, with a journal; the run is
# killed (kill -9) halfway and the same command line started again. In the
# end every device is verified, has its EEPROM backup, is in the report, and
# none was written again after it was verified.
#
#   fleet_rollout_resume.sh TVK_SEARCH TVK_DEVSIM
set -euo pipefail
search=$1
devsim=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill -9 "$run_pid" 2>/dev/null || true; kill "$sim_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
run_pid=

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
devices=()
for _ in $(seq 30); do devices+=(--device "product=49 mode=boot answer_delay=page:10"); done
"$devsim" --quiet --listen 127.0.0.1 --port "$port" "${devices[@]}" > devsim.log 2>&1 &
sim_pid=$!
for _ in $(seq 300); do grep -q "ready: " devsim.log && break; sleep 0.1; done
grep -q "ready: " devsim.log

python3 "$here/firmware_image.py" fw.bin 64

rollout=(flash fw.bin --product 49 --wave 10 --canary 1 --journal site.jsonl --backup-dir saved --json
         --broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1 --search-time 400)

# The first run, killed once eight devices have passed (the canary and part
# of the first wave), whatever it is doing at that moment.
"$search" "${rollout[@]}" > first.json 2> first.events &
run_pid=$!
for _ in $(seq 600); do
  passed=$(grep -c '"state":"passed"' site.jsonl 2>/dev/null || true)
  [ "${passed:-0}" -ge 8 ] && break
  sleep 0.05
done
kill -9 "$run_pid"
wait "$run_pid" 2>/dev/null || true
run_pid=
first_lines=$(wc -l < site.jsonl)
test "$(grep -c '"state":"passed"' site.jsonl)" -lt 30  # it was stopped halfway

rc=0
timeout 300 "$search" "${rollout[@]}" > second.json 2> second.events || rc=$?
test "$rc" -eq 0

FIRST_LINES=$first_lines python3 - <<'PY'
import json, os
report = json.load(open("second.json"))
devices = {d["mac"]: d for d in report["devices"]}
assert len(devices) == 30, sorted(devices)
assert report["totals"] == {"devices": 30, "passed": 30, "failed": 0}, report["totals"]
for mac, d in devices.items():
    assert d["result"] == "pass" and d["verified"] is True and d["running"] == "v2.5", d

lines = [json.loads(l) for l in open("site.jsonl") if l.strip()]
first = int(os.environ["FIRST_LINES"])
verified_first = {l["mac"] for l in lines[:first] if l["state"] == "passed"}
started_second = {l["mac"] for l in lines[first:] if l["state"] == "started"}
assert verified_first and not (verified_first & started_second), (verified_first & started_second)
# Every device started again in the second run is verified there.
for mac in started_second:
    assert any(l["mac"] == mac and l["state"] == "passed" for l in lines[first:]), mac
# Each device written at most once after it was verified: never.
for mac in devices:
    states = [l["state"] for l in lines if l["mac"] == mac]
    after = states[states.index("passed") + 1:]
    assert "started" not in after, (mac, states)

# Every device's EEPROM was saved before its update.
saved = os.listdir("saved")
for mac in devices:
    assert any(n.startswith("eeprom-" + mac.replace(":", "-") + "-") for n in saved), mac

# With --json the progress went to standard error as JSON lines.
events = [json.loads(l) for l in open("second.events") if l.startswith("{")]
assert any(e["event"] == "state" and e["state"] == "verifying" for e in events), events[:5]
assert any(e["event"] == "progress" for e in events)
PY
