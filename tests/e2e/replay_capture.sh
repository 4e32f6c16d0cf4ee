#!/bin/bash
# A capture replays with the same result: tvk_search searches, backs up an
# EEPROM, reads and writes IO ports, pings and flashes simulated devices on
# loopback, saving each run as a pcap; then tvk_devsim --replay of each
# capture, on another port, answers the same commands, and the reports, the
# search's list and log and the backup files are the same. A request the
# capture does not hold gets no answer.
#
#   replay_capture.sh TVK_SEARCH TVK_DEVSIM
set -u
search=$1
devsim=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim_pid=""
stop_devsim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  sim_pid=""
}
trap 'stop_devsim; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
. "$(dirname "$0")/../support/start_demo_devsim.sh"
cd "$work" || exit 1

python3 "$here/firmware_image.py" fw.bin

# The runs: a name, then tvk_search's arguments (the network options follow).
runs=(
  "search|--log"
  "backup|backup --mac 02:00:00:00:00:01 --json"
  "io-read|io read 2 --mac 02:00:00:00:00:01 --json"
  "io-write|io write 1 0x5A --mac 02:00:00:00:00:01 --json"
  "ping|ping --all --json"
  "flash|flash fw.bin --product 49 --json"
)

# run_all SIDE: every run against the devices on $port; SIDE is live or replay.
run_all() {
  local side=$1 entry name args
  mkdir -p "$side"
  for entry in "${runs[@]}"; do
    name=${entry%%|*}
    args=${entry#*|}
    if [ "$side" = replay ]; then
      start_devsim "$devsim" "replay-$name.log" 100 --replay "live/$name.pcap" ||
        { cat "replay-$name.log" >&2; fail "tvk_devsim --replay live/$name.pcap did not start"; }
    fi
    # shellcheck disable=SC2206  # the arguments are words
    local argv=($args)
    [ "$name" = search ] || argv+=(--backup-dir "$side/saved")
    timeout 120 "$search" "${argv[@]}" --broadcast 127.0.0.1 --device-port "$port" \
      --bind 127.0.0.1 --search-time 400 --pcap "$side/$name.pcap" >"$side/$name.out" 2>"$side/$name.err"
    echo $? >"$side/$name.rc"
    [ "$side" = replay ] && stop_devsim
  done
}

start_devsim "$devsim" live.log 100 --quiet \
  --device "product=49 mode=boot eeprom=pattern io=0x12,0x34,0x56,0x78" \
  --device "product=49 mode=boot" \
  --device "product=49 mode=firmware eeprom=pattern" \
  --device "version=2 product=1 mode=firmware name=Desk" ||
  { cat live.log >&2; fail "tvk_devsim did not start"; }
run_all live
stop_devsim
run_all replay

python3 - <<'PY' || exit 1
import json, re, sys

def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)

def outcome(name):
    """What a run reported, without its times."""
    text = open(f"{side}/{name}.out").read()
    if name == "search":
        return text
    report = json.loads(text)
    rows = [{k: d[k] for k in ("mac", "ip", "product_id", "operation", "result", "message")}
            for d in report["devices"]]
    for r in rows:
        r["message"] = re.sub(r"\d+ (ms|s)\b", "N \\1", r["message"])
        r["message"] = re.sub(r"duration:\d+ s", "duration:N s", r["message"])
    return rows, report["totals"]

names = ["search", "backup", "io-read", "io-write", "ping", "flash"]
seen = {}
for side in ("live", "replay"):
    for name in names:
        rc = open(f"{side}/{name}.rc").read().strip()
        seen[(side, name)] = (rc, outcome(name))
for name in names:
    live, replay = seen[("live", name)], seen[("replay", name)]
    if live != replay:
        fail(f"{name}: the replay reported\n{replay}\nthe devices\n{live}")
    if live[0] != "0":
        fail(f"{name}: exit code {live[0]}: {live[1]}")

# The runs did what they say, so the comparison is of something.
search_text = seen[("live", "search")][1]
if "4 devices found" not in search_text or "MAC 02:00:00:00:00:04" not in search_text:
    fail("search: " + search_text)
io_read = seen[("live", "io-read")][1][0][0]["message"]
if "0x56" not in io_read.upper().replace("0X", "0x"):
    fail("io read: " + io_read)
flash = seen[("live", "flash")][1][1]
if flash != {"devices": 2, "passed": 2, "failed": 0}:
    fail(f"flash: {flash}")
PY

# The same files were written: three backups of the same bytes.
diff -r live/saved replay/saved || fail "the backups differ"
[ "$(ls live/saved | wc -l)" -eq 3 ] || fail "expected 3 backups: $(ls live/saved)"
# Every request of the replayed runs was in its capture.
if grep -h "not in the capture" replay-*.log; then fail "a replayed request was not in its capture"; fi

# A request the capture does not hold (IO port 3) is not answered.
start_devsim "$devsim" replay-unknown.log 100 --replay live/io-read.pcap || fail "no replay"
timeout 120 "$search" io read 3 --mac 02:00:00:00:00:01 --json --timeout 3 --broadcast 127.0.0.1 \
  --device-port "$port" --bind 127.0.0.1 --search-time 400 >unknown.json 2>&1
rc=$?
stop_devsim
[ "$rc" -eq 1 ] || { cat unknown.json >&2; fail "io read 3 against the replay: exit code $rc"; }
grep -q "cmd 6 to 02:00:00:00:00:01, not in the capture: no reply" replay-unknown.log ||
  { cat replay-unknown.log >&2; fail "the unknown request was not logged"; }
echo "replay test passed"
