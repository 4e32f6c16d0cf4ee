#!/usr/bin/env bash
# Installs everything needed to build and test the tool (Debian packages only).
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  iproute2 util-linux
  tcpdump tshark
  libasio-dev libcli11-dev
  libzip-dev nlohmann-json3-dev python3
  dpkg-dev file help2man desktop-file-utils man-db
)

# The Windows build of the core and its tests under Wine. When these cannot
# be installed, everything else still is, and scripts/test.sh says that it
# leaves the Windows part out.
windows_packages=(
  g++-mingw-w64-x86-64 wine wine64
)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$p"
    fi
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_windows[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

# tshark's package asks whether non-superusers may capture; the answer is
# given here (no), so that the installation never waits for it.
if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
fi
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  install "${missing[@]}"
fi
if [ ${#missing_windows[@]} -gt 0 ]; then
  echo "setup: installing ${missing_windows[*]} (Windows build)"
  if ! install "${missing_windows[@]}"; then
    echo "setup: WARNING: could not install ${missing_windows[*]};" \
      "the Windows build is left out" >&2
  fi
fi
