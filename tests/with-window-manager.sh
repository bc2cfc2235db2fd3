#!/usr/bin/env bash
# Runs a test on an X server of its own, of the given size, with openbox framing its windows
# and keeping a 40 px strip at the bottom as a taskbar does, at a Qt scale factor (a Windows
# scaling of 150 % is 1.5). The X server never resets: a server that resets when its last client
# leaves (each xprop below is one) drops a client whose connection it is taking at that moment,
# the window manager's or the test's.
#   with-window-manager.sh 1366x768 1.5 test [arguments...]
set -euo pipefail
size=$1 scale=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
display_file=$(mktemp)
config=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
wm=
trap '{ [ -z "$wm" ] || kill "$wm" 2>/dev/null || true; }; kill "$xvfb" 2>/dev/null || true; rm -rf "$display_file" "$config"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"
XDG_CONFIG_HOME=$config openbox --sm-disable --config-file "$here/openbox-rc.xml" >/dev/null 2>&1 &
wm=$!
# The program under test starts once the window manager has told its work area (the screen less
# the taskbar's strip), as a session's autostart comes after the window manager.
for _ in $(seq 300); do
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = ' && break
  kill -0 "$wm" 2>/dev/null || { echo "openbox ended before it told its work area (DISPLAY $DISPLAY)" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = ' || { echo "openbox told no work area within 30 s (DISPLAY $DISPLAY)" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QUELVANE_SCREEN="$size at $scale"
"$@"
