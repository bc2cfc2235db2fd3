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
  echo "Building the kiosk (the full output in $build/build-kiosk.log):" >&2
  # CMake's progress, one line a step, so that a long first build is seen to move.
  cmake --build "$build" --target quelvane quelvane-demo-db -j"$(nproc)" 2>&1 | tee "$build/build-kiosk.log" \
    | grep --line-buffered -E '^\[ *[0-9]+%\]' | sed -u 's/^/  /' >&2 || true
  [ "${PIPESTATUS[0]}" -eq 0 ] \
    || { grep -v -E '^\[ *[0-9]+%\]' "$build/build-kiosk.log" >&2; echo "build failed" >&2; exit 1; }
  touch "$build/quelvane"
fi
home=${QUELVANE_HOME:-$root/run}
mkdir -p "$home"
cd "$home"
[ -f Ch.txt ] || "$build/quelvane-demo-db" "$home"
# The demo shop's scale labels (docs/scale-labels.md), unless the settings say otherwise.
if [ -f demo.fdb ]; then export QUELVANE_SCALE_LABELS="${QUELVANE_SCALE_LABELS-21IIIIIWWWWWC 23IIIIIPPPPPC>item}"; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # A virtual X server on a free display number (Xvfb picks it), with a window manager when one
  # is installed (keys reach the window it gives the focus to); both end with the kiosk.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  wm=
  if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
  fi
  echo "No display: the kiosk runs on a virtual X server, DISPLAY=$DISPLAY${wm:+, with openbox}." >&2
  kiosk=
  trap '{ [ -z "$kiosk" ] || kill "$kiosk" 2>/dev/null || true; }; wait; { [ -z "$wm" ] || kill "$wm" 2>/dev/null || true; }; kill "$xvfb" 2>/dev/null' EXIT
  trap 'exit 143' TERM INT HUP
  "$build/quelvane" "$@" &
  kiosk=$!
  status=0
  wait "$kiosk" || status=$?
  kiosk=
  exit "$status"
fi
exec "$build/quelvane" "$@"
