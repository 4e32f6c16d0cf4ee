#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: unit and flow
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the window's
# tests offscreen, the end-to-end search inside private network namespaces
# (as root), and bounded runs of the datagram fuzzer and of the capture
# reader's fuzzer. Then the core built for Windows with MinGW-w64, its unit
# and flow tests run under Wine, and tvk_search.exe under Wine searching,
# flashing and backing up the Linux simulator's devices on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)

# The fuzzer needs clang's libFuzzer; it is built in its own tree.
cmake -S . -B build/fuzz -G Ninja -DTVK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$jobs"

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE=ON \
  -DTVK_FUZZER="$PWD/build/fuzz/fuzz/engine_fuzz" -DTVK_FUZZ_SECONDS="${TVK_FUZZ_SECONDS:-1200}" \
  -DTVK_PCAP_FUZZER="$PWD/build/fuzz/fuzz/pcap_replay_fuzz" \
  -DTVK_FUZZ_RUNS="${TVK_FUZZ_RUNS:-10000000}" >/dev/null
cmake --build build/test -j "$jobs"

(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 600)

# The core below the Qt front-end, built for 64-bit Windows and tested under
# Wine. Left out, saying so, only when MinGW-w64 or Wine is missing (setup.sh
# could not install them).
skip_windows() {
  echo "test.sh: SKIPPED the Windows build and its tests: $1 is not installed" \
    "(scripts/setup.sh could not install it)" >&2
  exit 0
}
command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ >/dev/null ||
  skip_windows "MinGW-w64 (g++-mingw-w64-x86-64)"
command -v wine >/dev/null && command -v wineserver >/dev/null || skip_windows "Wine (wine)"
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || skip_windows "64-bit Wine (wine64)"

started=$SECONDS
# tvk_search.exe and tvk_devsim.exe land in build/win/app/cli/ and
# build/win/sim/server/; the Wine end-to-end test runs the first against the
# Linux simulator of build/test.
cmake -S . -B build/win -G Ninja -DTVK_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DTVK_HOST_DEVSIM="$PWD/build/test/sim/server/tvk_devsim" >/dev/null
cmake --build build/win -j "$jobs"
built=$SECONDS

# The tests run in this prefix (TVK_WINEPREFIX of build/win); it is made once.
export WINEPREFIX="$PWD/build/win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The registry files are written when Wine's server ends: wait for that.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test.sh: making the Wine prefix $WINEPREFIX"
  if ! timeout 300 wine wineboot -i >/dev/null 2>&1 || ! timeout 120 wineserver -w ||
    [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    echo "test.sh: wineboot could not make the Wine prefix in $WINEPREFIX" >&2
    exit 1
  fi
fi
prepared=$SECONDS

status=0
(cd build/win && ctest --output-on-failure -j "$jobs" --timeout 600) || status=$?
# Wine's server ends a few seconds after its last program; wait for it.
timeout 60 wineserver -w >/dev/null 2>&1 || true
echo "test.sh: Windows core: build $((built - started)) s, Wine prefix $((prepared - built)) s," \
  "tests $((SECONDS - prepared)) s"
exit "$status"
