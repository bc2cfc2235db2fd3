#!/usr/bin/env bash
# Builds and starts the kiosk. It runs in run/ (or $QUELVANE_HOME); when that folder has no
# Ch.txt, a demo shop database is created there first and Ch.txt points at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}
home=${QUELVANE_HOME:-$root/run}
mkdir -p "$home"
cd "$home"
[ -f Ch.txt ] || "$build/quelvane-demo-db" "$home"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: starting the kiosk on a virtual X server (DISPLAY=:42)." >&2
  Xvfb :42 -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:42
  sleep 1
fi
exec "$build/quelvane" "$@"
