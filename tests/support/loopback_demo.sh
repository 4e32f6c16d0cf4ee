# Sourced by the loopback end-to-end scripts: a work folder removed at the
# end, a tvk_devsim demo network on a free loopback port for a minute, and
# fail(), which prints the reason and the output kept in $work/out.txt.
#
#   . loopback_demo.sh TVK_DEVSIM
#
# Sets `work`, `port`, `sim_pid` and `net`, the options that point
# tvk_search at the demo network (127.0.0.0/8 only).
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out.txt" ] && cat "$work/out.txt" >&2
  exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/start_demo_devsim.sh"
start_demo_devsim "$1" "$work/sim.log" 60000 100
[ -n "$sim_pid" ] || { cat "$work/sim.log" >&2; fail "tvk_devsim did not start"; }
net=(--broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1 --local-port 0)
