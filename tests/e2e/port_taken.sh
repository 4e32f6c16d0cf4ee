#!/bin/bash
# Another program holds the tool's UDP port: every tvk_search command says
# so at once and exits with code 4, never "no device matched", never hanging.
#
#   port_taken.sh TVK_SEARCH
set -euo pipefail
search=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 600 /dev/zero > fw.bin
head -c 8192 /dev/zero > image.epb

python3 - "$search" <<'PY'
import socket, subprocess, sys, time
search = sys.argv[1]
holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
holder.bind(("0.0.0.0", 0))  # a port of our own, taken for the whole test
port = holder.getsockname()[1]
net = ["--broadcast", "127.0.0.1", "--device-port", "9", "--bind", "127.0.0.1",
       "--local-port", str(port), "--search-time", "300"]
commands = [[], ["--log"], ["list", "--format", "json"], ["list"], ["flash", "fw.bin", "--all"],
            ["backup", "--all"], ["restore", "image.epb", "--all"], ["reset", "--all"],
            ["ping", "--all", "--json"], ["io", "read", "3", "--all"]]
for args in commands:
    started = time.monotonic()
    run = subprocess.run([search] + args + net, capture_output=True, text=True, timeout=20)
    took = time.monotonic() - started
    assert run.returncode == 4, (args, run.returncode, run.stdout, run.stderr)
    assert "cannot be opened" in run.stderr and str(port) in run.stderr, (args, run.stderr)
    assert "no device" not in (run.stdout + run.stderr).lower(), (args, run.stdout)
    assert took < 10, (args, took)
print("port taken test passed:", len(commands), "commands exit 4")
PY
