#!/usr/bin/env bash
# Sets up the machine, builds the programs optimised and makes the Debian
# package with CPack; prints the path of the .deb.
#
#   bash scripts/package.sh
#   sudo apt install ./build/package/tvk-conf_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
umask 022  # the package's files and folders get the usual modes
jobs=$(nproc 2>/dev/null || echo 2)
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  exit 1
}
deb=$(ls "$build"/*.deb)
echo "$PWD/$deb"
