# Sourced by the test scripts: starts tvk_devsim on a free loopback port.
#
#   start_demo_devsim DEVSIM LOG LIFETIME_MS WAIT_TENTHS
#     the demo network, for LIFETIME_MS at most
#   start_devsim DEVSIM LOG WAIT_TENTHS ARGS...
#     the devices (or the replay) ARGS give
#
# A free port is found by trying: the simulator says when it cannot bind.
# Each try waits up to WAIT_TENTHS tenths of a second for "ready". On
# success sets `port` and `sim_pid` and returns 0; otherwise leaves
# `sim_pid` empty and returns 1.
start_devsim() {
  local devsim=$1 log=$2 wait_tenths=$3
  shift 3
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    "$devsim" --listen 127.0.0.1 --port "$port" "$@" >"$log" 2>&1 &
    sim_pid=$!
    for _ in $(seq "$wait_tenths"); do
      grep -q '^ready' "$log" && break
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -q '^ready' "$log" && return 0
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  done
  return 1
}

start_demo_devsim() {
  start_devsim "$1" "$2" "$4" --demo --quiet --once-and-exit-after "$3"
}
