# Sourced by the test scripts: starts a tvk_devsim demo network on a free
# loopback port.
#
#   start_demo_devsim DEVSIM LOG LIFETIME_MS WAIT_TENTHS
#
# A free port is found by trying: the simulator says when it cannot bind.
# Each try waits up to WAIT_TENTHS tenths of a second for "ready". On
# success sets `port` and `sim_pid` and returns 0; otherwise leaves
# `sim_pid` empty and returns 1.
start_demo_devsim() {
  local devsim=$1 log=$2 lifetime_ms=$3 wait_tenths=$4
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    "$devsim" --demo --listen 127.0.0.1 --port "$port" --quiet --once-and-exit-after "$lifetime_ms" \
      >"$log" 2>&1 &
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
