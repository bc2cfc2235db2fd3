#!/usr/bin/env bash
# Builds the kiosk (only what it runs; nothing when nothing changed) and starts it. It runs in run/
# (or $QUELVANE_HOME); when that folder has no Ch.txt, a demo shop database is created there first
# and Ch.txt points at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}
# Only the kiosk and the demo command are built (not the tests): nothing when nothing changed.
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
fi
# A source file newer than the kiosk means a build; none, and the kiosk starts at once.
changed=$(find "$root" \( -path "$root/build*" -o -path "$root/run" -o -path "$root/.git" \) -prune \
               -o -type f -newer "$build/quelvane" -print -quit 2>/dev/null || echo unbuilt)
if [ ! -x "$build/quelvane" ] || [ ! -x "$build/quelvane-demo-db" ] || [ -n "$changed" ]; then
  cmake --build "$build" --target quelvane quelvane-demo-db -j"$(nproc)" > "$build/build-kiosk.log" 2>&1 \
    || { grep -v -E '^\[ *[0-9]+%\]' "$build/build-kiosk.log" >&2; echo "build failed" >&2; exit 1; }
  touch "$build/quelvane"
fi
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
