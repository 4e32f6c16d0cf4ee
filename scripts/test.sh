#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: unit and flow
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the window's
# tests offscreen, the end-to-end search inside private network namespaces
# (as root), and a bounded run of the datagram fuzzer.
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
  -DTVK_FUZZER="$PWD/build/fuzz/fuzz/engine_fuzz" -DTVK_FUZZ_SECONDS="${TVK_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build/test -j "$jobs"

cd build/test
ctest --output-on-failure -j "$jobs" --timeout 600
