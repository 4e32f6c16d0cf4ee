#!/usr/bin/env bash
# The Debian package as a user gets it: made with CPack from a build tree
# (or taken from TVK_DEB=path/to/file.deb), checked, unpacked into a scratch
# root and its programs run from there. Nothing is installed into the
# system; the programs talk only to a tvk_devsim on 127.0.0.1.
#
# usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
set -u
cpack=$1 build=$2 source=$3 version=$4

umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/tvk_package_XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
fatal() { echo "FAILED: $*"; exit 1; }
section_start=0
section() { section_start=$failures; }
ok() { if [ "$failures" -eq "$section_start" ]; then echo "ok: $*"; else echo "NOT ok: $*"; fi; }
show() { echo "--- $1"; cat "$1"; echo "---"; }

for tool in dpkg-deb desktop-file-validate file gzip md5sum; do
  command -v "$tool" >/dev/null || fatal "needs $tool (bash scripts/setup.sh installs it)"
done

# --- the package ---------------------------------------------------------------

if [ -n "${TVK_DEB:-}" ]; then
  deb=$TVK_DEB
  [ -f "$deb" ] || fatal "TVK_DEB=$deb: no such file"
else
  if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    show "$work/cpack.log"
    fatal "cpack could not make the package"
  fi
  debs=("$work"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { show "$work/cpack.log"; fatal "cpack made ${#debs[@]} .deb files"; }
  deb=${debs[0]}
fi
echo "package: $deb"

# --- control fields ------------------------------------------------------------
section

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tvk-conf ] || fail "Package is '$(field Package)', not tvk-conf"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
arch=$(dpkg --print-architecture)
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
dpkg-deb -c "$deb" >"$work/contents.txt" || fatal "dpkg-deb cannot list the package"
# The package names in Depends, alternatives included, without versions.
mapfile -t dep_names < <(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/:.*//' -e 's/ //g' | grep .)
# What every program links, found by dpkg-shlibdeps, not written by hand.
needed=(libc6 libstdc++6 libqt6core6 libqt6network6 libzip4)
grep -q ' \./usr/bin/TVK_Conf$' "$work/contents.txt" && needed+=(libqt6widgets6 libqt6gui6)
for lib in "${needed[@]}"; do
  found=no
  for dep in "${dep_names[@]}"; do [ "$dep" = "$lib" ] && found=yes; done
  [ $found = yes ] || fail "Depends lacks $lib"
done
# Each dependency names a real package, and this machine (which runs the
# programs below) has it.
for dep in "${dep_names[@]}"; do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed" ||
    fail "dependency $dep is not an installed package"
done
ok "control fields"

# --- contents ------------------------------------------------------------------
section
# Mode, owner, size, date, time, path ("-> target" for links).
while read -r mode owner _ _ _ path _; do
  case "$path" in
    ./ | ./usr/*) ;;
    *) fail "$path lies outside /usr" ;;
  esac
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "folder $path has mode $mode" ;;
    -*)
      case "$path" in
        ./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fail "program $path has mode $mode" ;;
        *) [ "$mode" = -rw-r--r-- ] || fail "file $path has mode $mode" ;;
      esac ;;
    *) fail "$path is neither file nor folder ($mode)" ;;
  esac
done <"$work/contents.txt"
for program in tvk_search tvk_devsim; do
  grep -q " \./usr/bin/$program$" "$work/contents.txt" || fail "no /usr/bin/$program"
done
grep -q ' \./usr/bin/TVK_Conf$' "$work/contents.txt" || fail "no /usr/bin/TVK_Conf"

dpkg-deb -x "$deb" "$work/root" || fatal "dpkg-deb cannot unpack the package"
dpkg-deb -e "$deb" "$work/control" || fatal "dpkg-deb cannot unpack the control files"
(cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") >"$work/md5.log" 2>&1 ||
  { show "$work/md5.log"; fail "md5sums do not match the files"; }
root=$work/root
programs=()
for p in "$root"/usr/bin/*; do programs+=("$(basename "$p")"); done
echo "programs: ${programs[*]}"
ok "contents"

# --- the Wireshark dissector ----------------------------------------------------
section

# Where Wireshark loads global Lua plugins from without being told: asked
# of tshark itself when it is installed, else Debian's folder for this
# architecture.
lua_dir=""
if command -v tshark >/dev/null; then
  lua_dir=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
fi
[ -n "$lua_dir" ] || lua_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins
grep -q " \.$lua_dir/tvk\.lua$" "$work/contents.txt" || fail "no dissector $lua_dir/tvk.lua"
if command -v tshark >/dev/null && [ -f "$root$lua_dir/tvk.lua" ]; then
  tshark -G protocols -X "lua_script:$root$lua_dir/tvk.lua" >"$work/protocols.txt" 2>"$work/tshark.err"
  grep -q "	tvk$" "$work/protocols.txt" || { show "$work/tshark.err"; fail "tshark does not load the packaged tvk.lua"; }
else
  echo "not checked: tshark loads the packaged dissector (tshark is not installed)"
fi
ok "the Wireshark dissector in $lua_dir"

# --- desktop entries and icons -------------------------------------------------
section

# Every entry in the source tree (those of programs not built yet included)
# and every one in the package validates without a word.
for entry in "$source"/packaging/desktop/*.desktop "$root"/usr/share/applications/*.desktop; do
  [ -f "$entry" ] || { fail "no desktop entry $entry"; continue; }
  out=$(desktop-file-validate "$entry" 2>&1)
  [ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done

icons=$root/usr/share/icons/hicolor
for program in "${programs[@]}"; do
  case "$program" in *_Conf) ;; *) continue ;; esac
  entry=$root/usr/share/applications/$program.desktop
  [ -f "$entry" ] || { fail "window program $program has no desktop entry"; continue; }
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ "${exec_line%% *}" = "$program" ] || fail "$entry starts '$exec_line', not $program"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "$icon" = "$program" ] || fail "$entry shows icon '$icon'"
  grep -q '<svg' "$icons/scalable/apps/$icon.svg" 2>/dev/null || fail "no scalable icon $icon.svg"
  for size in 48 256; do
    png=$icons/${size}x$size/apps/$icon.png
    file -b "$png" | grep -q "^PNG image data, $size x $size," ||
      fail "$png is not a $size x $size PNG: $(file -b "$png" 2>&1)"
  done
done
ok "desktop entries and icons"

# --- the programs' help and manual pages -----------------------------------------
section

for program in "${programs[@]}"; do
  if ! QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help >"$work/$program.help" 2>"$work/$program.help.err"; then
    show "$work/$program.help.err"
    fail "$program --help failed"
    continue
  fi
  head -n 1 "$work/$program.help" | grep -q "^Usage: " || fail "$program --help does not start with Usage:"

  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  gzip -t "$page" || { fail "$page is not gzip"; continue; }
  # The manual page carries every option the program's help names.
  zcat "$page" | sed 's/\\-/-/g' >"$work/$program.roff"
  grep -q "^$program - " "$work/$program.roff" || fail "$program.1 has no NAME line for $program"
  for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/$program.help" | sort -u); do
    grep -qF -- "$option" "$work/$program.roff" || fail "$program.1 lacks $option"
  done
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" >"$work/$program.man" 2>"$work/$program.man.err" ||
      fail "man -l $page failed: $(cat "$work/$program.man.err")"
    grep -q "^NAME" "$work/$program.man" || fail "man -l $page shows no NAME section"
    [ -s "$work/$program.man.err" ] && fail "man -l $page complains: $(cat "$work/$program.man.err")"
  fi
done
ok "help and manual pages"

# --- the installed programs against simulated devices on loopback ------------------
section

bin=$root/usr/bin
. "$source/tests/support/start_demo_devsim.sh"
start_demo_devsim "$bin/tvk_devsim" "$work/sim.log" 300000 300
[ -n "$sim_pid" ] || { show "$work/sim.log"; fatal "the installed tvk_devsim did not start"; }
# The tool lists each MAC once: the demo's clone of a device is not counted.
devices=$(sed -n 's/^serving \([0-9A-F:]*\) .*/\1/p' "$work/sim.log" | sort -u | wc -l)
echo "tvk_devsim: $devices devices with their own MAC on 127.0.0.1 port $port"
talk=(--broadcast 127.0.0.1 --device-port "$port" --bind 127.0.0.1 --local-port 0)

if timeout 120 "$bin/tvk_search" "${talk[@]}" >"$work/search.txt" 2>&1; then
  grep -q "^$devices devices found$" "$work/search.txt" ||
    { show "$work/search.txt"; fail "tvk_search did not find the $devices devices"; }
else
  show "$work/search.txt"
  fail "tvk_search failed"
fi
ok "tvk_search finds the simulated devices"

# The window closes by itself once its first search is over and writes its
# settings file as it does at every close.
run_window() {  # log, then the command that runs TVK_Conf
  local log=$1
  shift
  rm -f "$work/shot.png"
  QT_QPA_PLATFORM=offscreen timeout 120 "$@" "${talk[@]}" \
    --screenshot "$work/shot.png" --quit-after-screenshot >"$log" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { show "$log"; fail "TVK_Conf ended with $rc"; return 1; }
  file -b "$work/shot.png" | grep -q '^PNG image data' || { show "$log"; fail "TVK_Conf saved no screenshot"; return 1; }
}
mkdir -p "$work/home"
next_to_program=$bin/TVK_Conf.ini
section

# Installed where the program's folder is read-only (a private mount
# namespace makes it so, even for root): the file goes to ~/.config/tvk.
# shellcheck disable=SC2016
read_only='mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"'
mkdir -p "$work/probe"
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
  unshare -m --propagation private sh -c "$read_only" "$work/probe" 2>/dev/null; then
  # shellcheck disable=SC2016
  if run_window "$work/window_ro.log" env -u XDG_CONFIG_HOME HOME="$work/home" \
    unshare -m --propagation private sh -c \
    "$read_only"' && exec "$0/TVK_Conf" "$@"' "$bin"; then
    user_file=$work/home/.config/tvk/TVK_Conf.ini
    grep -q '^search idle=1000' "$user_file" 2>/dev/null ||
      fail "TVK_Conf in a read-only folder did not write $user_file"
    [ -e "$next_to_program" ] && fail "TVK_Conf in a read-only folder wrote $next_to_program"
  fi
  ok "TVK_Conf in a read-only folder keeps its settings in ~/.config/tvk"
else
  echo "not checked: TVK_Conf in a read-only folder (needs root and a private mount namespace)"
fi

# Unpacked into a writable folder outside /usr, like a build folder: the
# file next to the program.
rm -rf "$work/home/.config"
section
if run_window "$work/window.log" env XDG_CONFIG_HOME="$work/xdg" HOME="$work/home" "$bin/TVK_Conf"; then
  grep -q '^search idle=1000' "$next_to_program" 2>/dev/null ||
    fail "TVK_Conf in a writable folder did not write $next_to_program"
  [ -e "$work/xdg" ] && fail "TVK_Conf in a writable folder wrote to XDG_CONFIG_HOME"
fi
ok "TVK_Conf runs and closes by itself"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "package: every check passed"
exit 0
