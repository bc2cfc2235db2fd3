#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest. The suite starts its own
# Firebird server on loopback; tests that need real windows get a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"

cd "$build"
# Four at a time on two cores: the two longest mostly wait for copies of the kiosk to start.
ctest --output-on-failure -j4 "$@"

# The Windows build and its tests under Wine, when this machine has the Windows Qt (made once by
# scripts/windows-qt.sh, 20 to 45 minutes on two cores).
windows_qt=$("$root/scripts/windows-qt.sh" --where)
if [ ! -f "$windows_qt/.complete" ]; then
  echo "Windows build and its Wine tests skipped: no Windows Qt in $windows_qt (scripts/windows-qt.sh makes it once, 20 to 45 minutes on two cores)"
  exit 0
fi
bash "$root/scripts/windows-build.sh"
ctest --test-dir "${QUELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}" --output-on-failure "$@"
