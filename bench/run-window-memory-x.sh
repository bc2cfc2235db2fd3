#!/usr/bin/env bash
# Types scans into the real kiosk on a real X server, as a scanner does (key events of the X
# server, from xdotool), and prints the kiosk's resident memory along the way, never trimmed.
# The kiosk runs on a demo database, on a virtual X server of its own with openbox.
#   run-window-memory-x.sh [SCANS]      20000 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
scans=${1:-20000}
command -v xdotool >/dev/null || { echo "run-window-memory-x: xdotool missing (apt-get install xdotool)" >&2; exit 2; }
cmake --build "$build" --target quelvane quelvane-demo-db > /dev/null
work=$(mktemp -d)
display_file=$work/display
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
kiosk=
wm=
trap '{ [ -z "$kiosk" ] || kill "$kiosk" 2>/dev/null || true; }; { [ -z "$wm" ] || kill "$wm" 2>/dev/null || true; }; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"
openbox >/dev/null 2>&1 & wm=$!
"$build/quelvane-demo-db" "$work/shop" >/dev/null
cd "$work/shop"
XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work "$build/quelvane" >/dev/null 2>&1 &
kiosk=$!
sleep 4
# Fifty scans a call: the code's digits and Enter, a registered lot.
one="6 1 3 0 0 0 1 0 0 0 0 1 4 Return"
batch=""
for _ in $(seq 50); do batch="$batch $one"; done
rss() { awk '/VmRSS/ { print $2 }' "/proc/$kiosk/status"; }
# Resident memory by kind: the process's own (heap, engine, stacks), its files, and memory shared
# with the X server (the window's picture, a shared-memory segment).
kinds() { awk '/RssAnon|RssFile|RssShmem/ { printf "%s | ", $2 }' "/proc/$kiosk/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$kiosk/stat"; }
# Memory is read once the kiosk has handled every key typed so far: its processor time has
# stopped rising for a second (keys it has not read yet would be counted as its memory).
settle() {
  local before after
  after=$(cpu)
  while :; do
    sleep 1
    before=$after; after=$(cpu)
    [ "$after" -le $((before + 1)) ] && break
  done
}
# Resident KiB of each mapping (start address, name), to say afterwards where memory grew.
mappings() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { split($1, r, "-"); name = NF >= 6 ? $6 : "[anonymous]"; key = r[1] " " name }
       /^Rss:/ { print key, $2 }' "/proc/$kiosk/smaps"
}
start=$(date +%s)
echo
echo "$scans scans typed into the kiosk on an X server (key events of the server), resident memory not trimmed"
echo
echo "| scans | resident KiB | since 500 scans | own KiB | files KiB | shared with X KiB | seconds |"
echo "|---|---|---|---|---|---|---|"
done_scans=0
first=
for mark in 500 1000 2000 5000 10000 15000 20000 30000 50000; do
  [ "$mark" -gt "$scans" ] && break
  while [ "$done_scans" -lt "$mark" ]; do
    xdotool key --delay "${QUELVANE_KEY_DELAY:-3}" $batch
    done_scans=$((done_scans + 50))
  done
  settle
  now=$(rss)
  [ -z "$first" ] && { first=$now; mappings > "$work/mappings-first"; }
  printf '| %d | %d | %+d | %s%d |\n' "$mark" "$now" $((now - first)) "$(kinds)" $(($(date +%s) - start))
done

mappings > "$work/mappings-last"
echo
echo "Mappings whose resident memory changed by 256 KiB or more since 500 scans:"
awk 'NR == FNR { before[$1 " " $2] = $3; next }
     { key = $1 " " $2; d = $3 - before[key]; if (d >= 256 || d <= -256) printf "  %s %s: %+d KiB\n", $1, $2, d; delete before[key] }
     END { for (k in before) if (before[k] >= 256) printf "  %s: gone (%d KiB)\n", k, before[k] }' \
  "$work/mappings-first" "$work/mappings-last"
