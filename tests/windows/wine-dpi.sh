#!/usr/bin/env bash
# The Windows kiosk under Wine at Windows' 125 % and 150 % scaling (Wine's LogPixels 120 and 144)
# on a 1366 x 768 screen: the window is laid out for the smaller client area the scaling leaves
# (the whole design shrunk, drawn at the screen's pixels), and its picture is taken.
#   wine-dpi.sh QUELVANE.EXE
# Screenshots go to QUELVANE_SCREENSHOT_DIR when it is set.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/wine-desktop.sh"
shoot() { python3 "$root/tests/windows/grab-x.py" "$shots/$1" || echo 0; }
local_app_data=$(run cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
log=$(run winepath -u "$local_app_data\\Quelvane\\quelvane.log" 2>/dev/null | tr -d '\r')
# Wine reads LogPixels as its server starts: the prefix's programs ended and its server gone first
# (a new one started while the old one still ends can hang).
export WINEPREFIX=${WINEPREFIX:-$(dirname "$("$root/scripts/windows-qt.sh" --where)")/wine}
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
set_dpi() {
  run --end-all >/dev/null 2>&1
  timeout 30 "$server" -w >/dev/null 2>&1
  timeout 60 "$root/scripts/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    echo "  (setting LogPixels to $1 did not end within 60 s)"
  run --end-all >/dev/null 2>&1
  timeout 30 "$server" -w >/dev/null 2>&1
}
before_cleanup() { set_dpi 96; }
mkdir -p "$work/empty"
cd "$work/empty"
for dpi in 120 144; do
  set_dpi "$dpi"
  rm -f "$log"
  run "$exe" >/dev/null 2>&1 &
  kiosk=$!
  window=$(window_named 30 '^ORVANTE$')
  expect "at $dpi dpi the kiosk's window is on screen" [ -n "$window" ]
  for _ in $(seq 200); do # the start-up box (no Ch.txt here) closes by itself
    xdotool search --onlyvisible --name '^quelvane$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep 1
  ratio=$(awk "BEGIN { print $dpi / 96 }")
  line=$(grep 'laid out for a client area' "$log" | tail -1)
  echo "  | $line"
  expect "at $dpi dpi laid out at a pixel ratio of $ratio" grep -q "pixel ratio of $ratio:" <<<"$line"
  scale=$(sed -n 's/.*the design at \([0-9]*\) %.*/\1/p' <<<"$line")
  read -r w h < <(sed -n 's/.*client area of \([0-9]*\) x \([0-9]*\) .*/\1 \2/p' <<<"$line")
  # Whole between the strips: the footer's 1008 px and 564 px of height at most, never larger
  # than designed on a screen smaller than the design's.
  fits=$(awk -v w="${w:-0}" -v h="${h:-0}" 'BEGIN { s = w / 1008; if (h / 564 < s) s = h / 564; if (s > 1) s = 1; printf "%d", s * 100 + 0.5 }')
  expect "at $dpi dpi the design at the scale that fits its ${w:-?} x ${h:-?} client area (${scale:-?} %, $fits % fits)" \
    bash -c "[ -n '$scale' ] && [ \$(( ${scale:-0} - $fits )) -le 1 ] && [ \$(( $fits - ${scale:-0} )) -le 1 ]"
  colours=$(shoot "wine-kiosk-$dpi-dpi.png")
  expect "at $dpi dpi the window is drawn ($colours colours)" [ "${colours:-0}" -gt 20 ]
  run --end-all >/dev/null 2>&1
  wait "$kiosk" 2>/dev/null
done
[ -n "${QUELVANE_SCREENSHOT_DIR:-}" ] && echo "screenshots in $shots"
echo "$failures failed"
[ "$failures" -eq 0 ]
