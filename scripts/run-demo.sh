#!/usr/bin/env bash
# Sets up the machine, builds the tool and runs it against a demo network of
# simulated devices on loopback: in a window where a display exists, as a
# printed device list where none does. Extra arguments go to the tool.
# With --older first, the older program YOQ_Conf is started instead (add
# /QUILD for its service mode); without a display it leaves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

program=TVK_Conf
if [ "${1:-}" = "--older" ]; then
  program=YOQ_Conf
  shift
fi

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target "$program" tvk_search tvk_devsim

port="${TVK_DEMO_PORT:-50123}"
sim_log="$(mktemp)"
build/release/sim/server/tvk_devsim --demo --listen 127.0.0.1 --port "$port" \
  --name-interval 1000 --quiet >"$sim_log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; rm -f "$sim_log"' EXIT
for _ in $(seq 50); do grep -q '^ready' "$sim_log" && break; sleep 0.1; done
if ! grep -q '^ready' "$sim_log"; then
  cat "$sim_log" >&2
  echo "the simulated devices did not start (is UDP port $port on 127.0.0.1 taken?)" >&2
  exit 1
fi
echo "Simulated devices on 127.0.0.1 port $port:"
sed -n 's/^serving /  /p' "$sim_log"

talk=(--broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/release/app/gui/"$program" "${talk[@]}" "$@"
elif [ "$program" = YOQ_Conf ]; then
  shot="$PWD/build/release/yoq_conf_demo.png"
  echo "No display: running YOQ_Conf offscreen and saving its window to $shot"
  QT_QPA_PLATFORM=offscreen build/release/app/gui/YOQ_Conf "${talk[@]}" --local-port 0 \
    --screenshot "$shot" --quit-after-screenshot "$@"
else
  echo "No display: printing the device list instead of opening the window."
  build/release/app/cli/tvk_search "${talk[@]}" --listen-after 1200 --log "$@"
fi
