#!/usr/bin/env bash
# End to end, with the tool's true defaults: inside two private network
# namespaces joined by a veth pair, the tool broadcasts to 255.255.255.255
# port 50123 from port 50124 and finds simulated devices on the other end.
# Nothing here touches the machine's own network.
#
# usage: netns_search.sh TVK_Conf tvk_search tvk_devsim
set -u
tvk_conf=$1 tvk_search=$2 tvk_devsim=$3
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root to create network namespaces"
command -v ip >/dev/null || skip "needs iproute2"

tag="tvk$$"
ns_tool="${tag}t" ns_dev="${tag}d"
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  ip netns del "$ns_tool" 2>/dev/null
  ip netns del "$ns_dev" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns_tool" || skip "cannot create a network namespace here"
ip netns add "$ns_dev" || skip "cannot create a network namespace here"
ip link add "${tag}a" netns "$ns_tool" type veth peer name "${tag}b" netns "$ns_dev" ||
  skip "cannot create a veth pair here"
ip -n "$ns_tool" addr add 10.213.7.1/24 dev "${tag}a"
ip -n "$ns_dev" addr add 10.213.7.2/24 dev "${tag}b"
for ns in "$ns_tool" "$ns_dev"; do ip -n "$ns" link set lo up; done
ip -n "$ns_tool" link set "${tag}a" up
ip -n "$ns_dev" link set "${tag}b" up
# The limited broadcast leaves through the only interface there is.
ip -n "$ns_tool" route add default dev "${tag}a"

fail() { echo "FAILED: $*"; echo "--- simulator"; cat "$work/sim.log"; exit 1; }

ip netns exec "$ns_dev" "$tvk_devsim" --listen 0.0.0.0 --port 50123 \
  --device "version=4 product=49 mode=boot bl=2.7 fw=1.5 mac=02:00:00:00:07:49 ip=10.213.7.2 netmask=255.255.255.0 gateway=10.213.7.254 coldfire_name=Lab-rack" \
  --device "version=3 product=4 mode=firmware fw=3.1 mac=02:00:00:00:07:04 ip=10.213.7.3 netmask=255.255.255.0 port=8080" \
  --device "version=2 product=1 mode=firmware fw=2.2 variants=8 mac=02:00:00:00:07:01 ip=10.213.7.4" \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
grep -q '^ready' "$work/sim.log" || fail "the simulator did not start"

# 1. The command-line front-end, without options.
ip netns exec "$ns_tool" "$tvk_search" >"$work/search.txt" 2>&1 || fail "tvk_search: $(cat "$work/search.txt")"
cat "$work/search.txt"
for expected in "3 devices found" \
  "Stellar Power Node v1.5, BOOT-LDR (v2.7) - Lab-rack" \
  "Net Relay Box - v3.1" \
  "Stellar Power Node 8x - v2.2" \
  "MAC 02:00:00:00:07:49  IP 10.213.7.2"; do
  grep -qF -- "$expected" "$work/search.txt" || fail "tvk_search did not print '$expected'"
done

# 2. The window itself, without options, from a folder of its own (it keeps
#    its settings file next to the program).
cp "$tvk_conf" "$work/TVK_Conf"
: >"$work/sim.log.mark"
before=$(wc -l <"$work/sim.log")
QT_QPA_PLATFORM=offscreen timeout -s TERM 8 ip netns exec "$ns_tool" "$work/TVK_Conf" >"$work/gui.log" 2>&1
tail -n +"$((before + 1))" "$work/sim.log" >"$work/gui_requests.log"
cat "$work/gui_requests.log"
grep -q '10.213.7.1:50124 > .* 6 bytes cmd 1' "$work/gui_requests.log" ||
  fail "TVK_Conf sent no search broadcast from port 50124"
grep -q 'cmd 13 to 02:00:00:00:07:49' "$work/gui_requests.log" ||
  fail "TVK_Conf did not ask the ColdFire device it found for its name"
echo "end-to-end search in private namespaces: ok"
exit 0
