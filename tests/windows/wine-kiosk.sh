#!/usr/bin/env bash
# The Windows kiosk under Wine, on a virtual X server of its own with a window manager: the
# technician's commands (printed where they were started from), the window after a start-up
# failure with its self-closing box, the splash as a layered window, the guard's hand-over to the
# first copy, the log in the user's local application data, and the full-screen kiosk that a close
# request leaves alone and the end of the session ends.
#   wine-kiosk.sh QUELVANE.EXE
# Screenshots go to QUELVANE_SCREENSHOT_DIR when it is set.
set -uo pipefail
exe=$(realpath "$1") # Wine runs it from folders of its own
source "$(dirname "$0")/wine-desktop.sh"
export LANG=fr_FR.UTF-8

# Saves the screen's picture; prints how many colours it has (sampled).
shoot() { python3 "$root/tests/windows/grab-x.py" "$shots/$1" || echo 0; }

# The log lives in the user's local application data, as Windows names it inside this prefix.
local_app_data=$(run cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
log=$(run winepath -u "$local_app_data\\Quelvane\\quelvane.log" 2>/dev/null | tr -d '\r')
rm -f "$log" "$log.1"

# --- The technician's commands print to what they were started from.
mkdir -p "$work/empty"
cd "$work/empty"
out=$(run "$exe" --version 2>&1)
expect "--version printed, no message box: '$out'" grep -q '^quelvane 1\.' <<<"$out"
out=$(run "$exe" --help 2>&1)
expect "--help printed" grep -q -- '--check' <<<"$out"
out=$(run cmd /c "$(run winepath -w "$exe" 2>/dev/null | tr -d '\r')" --version 2>&1 | tr -d '\r')
expect "--version from a console (cmd): '$out'" grep -q '^quelvane 1\.' <<<"$out"
echo 'C:\shop\pos.fdb' >Ch.txt
echo 'C:\shop\pos.fdb' >>Ch.txt
# The installed kiosk carries its client: a client library named in the settings and missing.
out=$(QUELVANE_CLIENT_LIBRARY=Missing-fbclient.dll run "$exe" --check 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$out" | sed 's/^/  | /'
expect "--check without the client library fails (status $status)" [ "$status" -eq 1 ]
expect "--check names the missing library" grep -q 'Missing-fbclient.dll' <<<"$out"
# From here on Ch.txt names a database that is not there (without Ch.txt the set-up window opens).
echo 'C:\shop\missing.fdb' >Ch.txt
echo 'C:\shop\missing.fdb' >>Ch.txt

# --- The kiosk whose database is not there: the splash, then the window, then one box that closes itself.
run "$exe" >/dev/null 2>&1 &
kiosk=$!
splash=
for _ in $(seq 40); do
  splash=$(xdotool search --onlyvisible --name '' 2>/dev/null | while read -r id; do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 600x400' && echo "$id"; done | head -1)
  [ -n "$splash" ] && break
  sleep 0.1
done
expect "the splash is on screen (600 x 400)" [ -n "$splash" ]
sleep 0.3
colours=$(shoot wine-splash.png)
expect "the splash shows its picture ($colours colours on the screen)" [ "${colours:-0}" -gt 20 ]
window=$(window_named 20 '^ORVANTE$')
expect "the kiosk's window is on screen" [ -n "$window" ]
box=$(window_named 10 '^quelvane$')
expect "a start-up box is on screen" [ -n "$box" ]
sleep 1
shoot wine-kiosk-box.png >/dev/null
gone=no
for _ in $(seq 150); do
  xdotool search --onlyvisible --name '^quelvane$' >/dev/null 2>&1 || { gone=yes; break; }
  sleep 0.1
done
expect "the box closed by itself" [ "$gone" = yes ]
sleep 0.5
shoot wine-kiosk-idle.png >/dev/null
expect "the log in the local application data ($log)" grep -q 'Ch.txt' "$log"

# --- A second copy hands over to the first and ends: a minimised first copy comes back.
xdotool windowminimize "$window"
sleep 1
expect "the first copy is minimised" bash -c "! xdotool search --onlyvisible --name '^ORVANTE$' >/dev/null 2>&1"
timeout 60 "$root/scripts/wine-run.sh" "$exe" >/dev/null 2>&1
status=$?
expect "the second copy ended by itself (status $status)" [ "$status" -eq 0 ]
[ "$status" -eq 0 ] || tail -n 12 "$log" | sed 's/^/  log | /'
came_back() { window_named 10 '^ORVANTE$' >/dev/null; }
expect "the first copy came back" came_back
expect "the log says the first copy was brought forward" grep -q 'brought forward' "$log"
geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { print $2 }')
# A maximised first copy stays maximised (it fills the screen but the window manager's bar).
timeout 60 "$root/scripts/wine-run.sh" "$exe" >/dev/null 2>&1
after=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { print $2 }')
expect "a maximised first copy keeps its size ($geometry, then $after)" [ -n "$after" -a "$geometry" = "$after" ]
shoot wine-kiosk-after-handover.png >/dev/null

# --- The close button ends the kiosk (not in full-screen mode).
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key alt+F4 # the window manager asks the window to close, as the title bar's button does
for _ in $(seq 100); do kill -0 "$kiosk" 2>/dev/null || break; sleep 0.1; done
wait "$kiosk"
status=$?
expect "the kiosk ended at the close button (status $status)" [ "$status" -eq 0 ]

# --- The locked customer's screen: a close request is ignored; the end of the session ends it.
ignored() { grep -c "close the customer's screen was ignored" "$log"; }
QUELVANE_FULL_SCREEN=1 run "$exe" >/dev/null 2>&1 &
kiosk=$!
window=$(window_named 20 '^ORVANTE$')
window_named 10 '^quelvane$' >/dev/null # the start-up box (no database here): it closes by itself
for _ in $(seq 200); do
  xdotool search --onlyvisible --name '^quelvane$' >/dev/null 2>&1 || break
  sleep 0.1
done
before=$(ignored)
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key alt+F4
sleep 2
expect "a full-screen kiosk stays at Alt+F4" kill -0 "$kiosk"
expect "the log says the close was ignored" [ "$(ignored)" -gt "$before" ]
before=$(ignored)
run taskkill /IM quelvane.exe >/dev/null 2>&1 # asks the window to close, as Alt+F4 does
sleep 1
expect "a full-screen kiosk stays at taskkill without /F" kill -0 "$kiosk"
expect "the log says that close was ignored too" [ "$(ignored)" -gt "$before" ]
run wineboot --end-session >/dev/null 2>&1 # what Windows sends at a log-off
for _ in $(seq 100); do kill -0 "$kiosk" 2>/dev/null || break; sleep 0.1; done
expect "the end of the session ended it" bash -c "! kill -0 $kiosk 2>/dev/null"
expect "the log says it was asked to end" bash -c "tail -n 3 '$log' | grep -q 'asked to end'"
wait "$kiosk" 2>/dev/null

# --- A kiosk whose window's thread is stuck: a close request (taskkill without /F) reaches it
# through a window of another thread, and it ends within the watchdog's grace (5 s) rather than its
# bound (60 s). (The end of the session is not tried here: Wine's wineboot waits on the first
# window that does not answer and tells no other; Windows ends a program that does not answer.)
frozen_kiosk() {
  touch "$work/empty/freeze"
  QUELVANE_TEST_FREEZE_ONCE="$(run winepath -w "$work/empty/freeze" 2>/dev/null | tr -d '\r')" QUELVANE_FULL_SCREEN=1 \
    run "$exe" >/dev/null 2>&1 &
  kiosk=$!
  window_named 20 '^ORVANTE$' >/dev/null
  for _ in $(seq 200); do [ -f "$work/empty/freeze" ] || break; sleep 0.1; done
  sleep 2 # the hook stops the thread a second after it took the marker
}
ended_within() { # SECONDS: waits for the kiosk's end; prints the milliseconds it took
  local from=$(date +%s%N)
  for _ in $(seq $(( $1 * 10 ))); do kill -0 "$kiosk" 2>/dev/null || break; sleep 0.1; done
  echo $(( ($(date +%s%N) - from) / 1000000 ))
}
frozen_kiosk
run taskkill /IM quelvane.exe >/dev/null 2>&1
took=$(ended_within 15)
expect "a frozen kiosk ended $took ms after taskkill without /F" bash -c "! kill -0 $kiosk 2>/dev/null"
expect "its log says the window's thread did not answer the close" bash -c "tail -n 3 '$log' | grep -q 'asked to close 5 s ago'"
wait "$kiosk" 2>/dev/null

# --- The supervisor (the start-up shortcut's --supervise): a kiosk whose window froze is ended by
# its watchdog and started again; the supervisor's end ends the kiosk with it.
seen() { grep -c "$1" "$log"; }
starts_before=$(seen 'started, version')
touch "$work/empty/freeze"
QUELVANE_TEST_FREEZE_ONCE="$(run winepath -w "$work/empty/freeze" 2>/dev/null | tr -d '\r')" QUELVANE_WATCHDOG=2 \
  run "$exe" --supervise >/dev/null 2>&1 &
supervisor=$!
started=$(date +%s%N)
window_named 20 '^ORVANTE$' >/dev/null
for _ in $(seq 200); do [ -f "$work/empty/freeze" ] || break; sleep 0.1; done
expect "the supervised kiosk froze (the hook)" [ ! -f "$work/empty/freeze" ]
for _ in $(seq 300); do [ "$(seen 'ended with status 70; starting it again')" -gt 0 ] && break; sleep 0.1; done
expect "its watchdog ended it and the supervisor starts it again" [ "$(seen 'ended with status 70; starting it again')" -gt 0 ]
again=no
for _ in $(seq 300); do
  [ "$(seen 'started, version')" -ge $((starts_before + 2)) ] && { again=yes; break; }
  sleep 0.1
done
expect "a kiosk runs again ($(( ($(date +%s%N) - started) / 1000000 )) ms after the supervisor's start)" [ "$again" = yes ]
window=$(window_named 20 '^ORVANTE$')
expect "its window is on screen" [ -n "$window" ]
shoot wine-supervised-again.png >/dev/null
run taskkill /F /IM quelvane.exe >/dev/null 2>&1
for _ in $(seq 100); do kill -0 "$supervisor" 2>/dev/null || break; sleep 0.1; done
sleep 1
expect "ending the supervisors ended the kiosk too" bash -c "! xdotool search --onlyvisible --name '^ORVANTE$' >/dev/null 2>&1"
wait "$supervisor" 2>/dev/null

# --- The start-up entry. Wine's account is an administrator's: the supervisor above made none
# there. With QUELVANE_START_WITH_WINDOWS=1 it makes the account's own, which runs the kiosk under
# its supervisor in the folder it was started in.
app_data=$(run cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
entry="$(run winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Startup" 2>/dev/null | tr -d '\r')/Quelvane price checker.lnk"
expect "no start-up entry in an administrator's account" [ ! -e "$entry" ]
expect "the log says why there is none" grep -aq "no start-up entry in this account, an administrator's" "$log"
QUELVANE_START_WITH_WINDOWS=1 run "$exe" --supervise >/dev/null 2>&1 &
supervisor=$!
for _ in $(seq 300); do [ -f "$entry" ] && break; sleep 0.1; done
holds() { python3 -c 'import sys; b=open(sys.argv[1], "rb").read(); t=sys.argv[2]; sys.exit(0 if t.encode("utf-16-le") in b or t.encode() in b else 1)' "$@"; }
expect "with QUELVANE_START_WITH_WINDOWS=1 the supervisor made the account's start-up entry" [ -f "$entry" ]
expect "the entry runs the kiosk under its supervisor" holds "$entry" --supervise
expect "in the folder the supervisor started in" holds "$entry" "$(run winepath -w "$work/empty" 2>/dev/null | tr -d '\r')"
run taskkill /F /IM quelvane.exe >/dev/null 2>&1
for _ in $(seq 100); do kill -0 "$supervisor" 2>/dev/null || break; sleep 0.1; done
wait "$supervisor" 2>/dev/null
rm -f "$entry"

[ -n "${QUELVANE_SCREENSHOT_DIR:-}" ] && echo "screenshots in $shots"
echo "$failures failed"
[ "$failures" -eq 0 ]
