# Sourced by the Wine tests that put the Windows kiosk on a screen: a virtual X server of the test's
# own with a window manager, Windows' own platform drawn on it, a work folder, the checks' report
# (pass, fail, expect, and "$failures") and a wait for a window by name. A test may define
# before_cleanup, run first when it ends. Sets root, work, shots, DISPLAY.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
run() { "$root/scripts/wine-run.sh" "$@"; }
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { # expect DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/setup.sh installs it)"; exit 0; }
done
# A kiosk left running in this Wine prefix would be the first copy every start here hands over to.
run --end-all >/dev/null 2>&1
work=$(mktemp -d)
shots=${QUELVANE_SCREENSHOT_DIR:-$work/shots}
mkdir -p "$shots"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
wm=
cleanup() {
  declare -F before_cleanup >/dev/null && before_cleanup
  run --end-all >/dev/null 2>&1 || true # every Windows program of the prefix
  { [ -z "$wm" ] || kill "$wm" 2>/dev/null || true; }
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm=$!
unset QT_QPA_PLATFORM # Windows' own platform, drawn by Wine on the X server

# Waits up to $1 seconds for a visible window whose name matches $2; prints its X id.
window_named() {
  local seconds=$1 name=$2 id
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
