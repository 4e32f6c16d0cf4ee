#!/usr/bin/env bash
# End to end, a workstation with two interfaces: a private network namespace
# for the tool with one veth pair into each of two more namespaces, each
# holding simulated devices whose answers go to the broadcast address
# 255.255.255.255 (as some devices do) instead of back to the sender.
# Without options one search must find the devices behind both interfaces,
# and a command for one device must leave through its interface only. With
# --bind on one interface's address the tool must find the devices behind
# that interface, all of them, and none behind the other. Nothing here
# touches the machine's own network.
#
# usage: netns_two_interfaces.sh tvk_search tvk_devsim
set -u
tvk_search=$1 tvk_devsim=$2
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root to create network namespaces"
command -v ip >/dev/null || skip "needs iproute2"
command -v python3 >/dev/null || skip "needs python3 for the broadcasting relay"

tag="tvb$$"
ns_tool="${tag}t"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for ns in "$ns_tool" "${tag}1" "${tag}2"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

# Between the simulator (on loopback in the device namespace) and the tool:
# takes requests on port 50123 of every address, hands them to the
# simulator, and sends each answer to 255.255.255.255, to the port the
# request came from.
cat >"$work/relay.py" <<'EOF'
import select, socket, sys
sim_port = int(sys.argv[1])
outside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
outside.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
outside.bind(("0.0.0.0", 50123))
inside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
inside.bind(("127.0.0.1", 0))
tool_port = 50124
print("ready", flush=True)
while True:
    ready, _, _ = select.select([outside, inside], [], [])
    if outside in ready:
        data, (host, port) = outside.recvfrom(2048)
        tool_port = port
        command = data[4] if len(data) > 4 else -1
        print("request from %s:%d, %d bytes, cmd %d" % (host, port, len(data), command), flush=True)
        inside.sendto(data, ("127.0.0.1", sim_port))
    if inside in ready:
        data, _ = inside.recvfrom(2048)
        print("answer of %d bytes to 255.255.255.255:%d" % (len(data), tool_port), flush=True)
        outside.sendto(data, ("255.255.255.255", tool_port))
EOF

ip netns add "$ns_tool" || skip "cannot create a network namespace here"
ip -n "$ns_tool" link set lo up
# Segment n: the tool at 10.213.1n.1, its devices' namespace at 10.213.1n.2.
for n in 1 2; do
  ns="${tag}$n"
  ip netns add "$ns" || skip "cannot create a network namespace here"
  ip link add "${tag}a$n" netns "$ns_tool" type veth peer name "${tag}b$n" netns "$ns" ||
    skip "cannot create a veth pair here"
  ip -n "$ns_tool" addr add "10.213.1$n.1/24" dev "${tag}a$n"
  ip -n "$ns" addr add "10.213.1$n.2/24" dev "${tag}b$n"
  ip -n "$ns" link set lo up
  ip -n "$ns_tool" link set "${tag}a$n" up
  ip -n "$ns" link set "${tag}b$n" up
  # The relay's limited broadcast leaves through the only interface there is.
  ip -n "$ns" route add default dev "${tag}b$n"
done
# The tool's namespace has no default route: where a broadcast goes is up
# to the bind address alone.

ip netns exec "${tag}1" "$tvk_devsim" --listen 127.0.0.1 --port 50125 \
  --device "version=4 product=49 mode=boot bl=2.7 fw=1.5 mac=02:00:00:00:11:49 ip=10.213.11.2 netmask=255.255.255.0 gateway=10.213.11.254 coldfire_name=Rack-one" \
  --device "version=3 product=4 mode=firmware fw=3.1 mac=02:00:00:00:11:04 ip=10.213.11.3 netmask=255.255.255.0 port=8080" \
  >"$work/sim1.log" 2>&1 &
pids+=($!)
ip netns exec "${tag}2" "$tvk_devsim" --listen 127.0.0.1 --port 50125 \
  --device "version=2 product=1 mode=firmware fw=2.2 variants=8 mac=02:00:00:00:12:01 ip=10.213.12.4" \
  >"$work/sim2.log" 2>&1 &
pids+=($!)
for n in 1 2; do
  ip netns exec "${tag}$n" python3 "$work/relay.py" 50125 >"$work/relay$n.log" 2>&1 &
  pids+=($!)
done
for f in sim1 sim2 relay1 relay2; do
  for _ in $(seq 50); do grep -q '^ready' "$work/$f.log" && break; sleep 0.1; done
  grep -q '^ready' "$work/$f.log" || fail "$f did not start"
done

# 1. Without options: one search on every interface finds all three
#    devices, each request leaving from the interface's own address; the
#    details name the interface each device answered on.
ip netns exec "$ns_tool" "$tvk_search" >"$work/all.txt" 2>&1 || fail "tvk_search: $(cat "$work/all.txt")"
echo "--- tvk_search"
cat "$work/all.txt"
for expected in "3 devices found" \
  "Stellar Power Node v1.5, BOOT-LDR (v2.7) - Rack-one" \
  "Net Relay Box - v3.1" \
  "Stellar Power Node 8x - v2.2"; do
  grep -qF -- "$expected" "$work/all.txt" || fail "tvk_search did not print '$expected'"
done
for n in 1 2; do
  grep -q "request from 10.213.1$n.1:50124, 6 bytes, cmd 1" "$work/relay$n.log" ||
    fail "no search request left through interface $n from 10.213.1$n.1:50124"
done
# Each device's block names the interface it answered on.
python3 - "$work/all.txt" "${tag}a1" "${tag}a2" <<'EOF' || fail "the devices do not name their interfaces"
import re, sys
text = open(sys.argv[1]).read()
blocks = re.split(r"\n(?=\d+\. )", text)
expected = {"02:00:00:00:11:49": sys.argv[2], "02:00:00:00:11:04": sys.argv[2], "02:00:00:00:12:01": sys.argv[3]}
for mac, name in expected.items():
    block = next(b for b in blocks if mac in b)
    assert re.search(r"^ +interface " + re.escape(name) + "$", block, re.M), block
EOF

requests() { grep -c 'request' "$work/relay$1.log"; }  # so far through interface n

# 2. A command for one device leaves through the interface its answer came
#    in on, never the other: a ping of the Atmel device behind the second
#    interface (every request to it is a broadcast). The run's capture holds
#    the requests of both interfaces, from their own addresses.
before1=$(requests 1) before2=$(requests 2)
ip netns exec "$ns_tool" "$tvk_search" ping --mac 02:00:00:00:12:01 --json --pcap "$work/ping.pcap" \
  >"$work/ping.json" 2>"$work/ping.err" || fail "tvk_search ping: $(cat "$work/ping.json" "$work/ping.err")"
cat "$work/ping.json"
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert [d["result"] for d in r["devices"]] == ["pass"], r' \
  "$work/ping.json" || fail "the ping did not pass"
tail -n +"$((before2 + 1))" "$work/relay2.log" | grep -q 'cmd 9$' || fail "the ping did not leave through interface 2"
tail -n +"$((before1 + 1))" "$work/relay1.log" | grep -q 'cmd 9$' &&
  fail "the ping of the device behind interface 2 left through interface 1 too"
tcpdump=$(command -v tcpdump || echo /usr/sbin/tcpdump)
if [ -x "$tcpdump" ]; then
  "$tcpdump" -r "$work/ping.pcap" -nn >"$work/ping.txt" 2>&1 || fail "tcpdump cannot read the capture: $(cat "$work/ping.txt")"
  for from in 10.213.11.1.50124 10.213.12.1.50124; do
    grep -q "IP $from > 255.255.255.255.50123: UDP" "$work/ping.txt" || fail "the capture has no request from $from"
  done
else
  echo "tcpdump is not installed: the capture was not read back"
fi

search() {  # bind address, output file
  ip netns exec "$ns_tool" "$tvk_search" --bind "$1" >"$work/$2" 2>&1 ||
    fail "tvk_search --bind $1: $(cat "$work/$2")"
  echo "--- tvk_search --bind $1"
  cat "$work/$2"
}

# 3. --bind on the first interface: both devices behind it, and the name the
#    ColdFire device gives to the name query, which went to it unicast.
before1=$(requests 1) before2=$(requests 2)
search 10.213.11.1 first.txt
for expected in "2 devices found" \
  "Stellar Power Node v1.5, BOOT-LDR (v2.7) - Rack-one" \
  "Net Relay Box - v3.1"; do
  grep -qF -- "$expected" "$work/first.txt" || fail "--bind 10.213.11.1 did not print '$expected'"
done
grep -qF "02:00:00:00:12:01" "$work/first.txt" && fail "--bind 10.213.11.1 found a device behind the other interface"
[ "$(requests 1)" -gt "$before1" ] || fail "--bind 10.213.11.1 sent nothing through its interface"
tail -n +"$((before1 + 1))" "$work/relay1.log" | grep 'request' | grep -qv 'request from 10.213.11.1:50124' &&
  fail "the requests did not all come from 10.213.11.1:50124"
[ "$(requests 2)" -eq "$before2" ] || fail "--bind 10.213.11.1 sent requests through the other interface"

# 4. --bind on the second interface: its one device only.
before1=$(requests 1) before2=$(requests 2)
search 10.213.12.1 second.txt
grep -qF "1 devices found" "$work/second.txt" || fail "--bind 10.213.12.1 did not find exactly one device"
grep -qF "Stellar Power Node 8x - v2.2" "$work/second.txt" || fail "--bind 10.213.12.1 did not find its device"
[ "$(requests 2)" -gt "$before2" ] || fail "--bind 10.213.12.1 sent nothing through its interface"
tail -n +"$((before2 + 1))" "$work/relay2.log" | grep 'request' | grep -qv 'request from 10.213.12.1:50124' &&
  fail "the requests did not all come from 10.213.12.1:50124"
[ "$(requests 1)" -eq "$before1" ] || fail "--bind 10.213.12.1 sent requests through the other interface"

echo "end-to-end search on two interfaces, with and without --bind: ok"
exit 0
