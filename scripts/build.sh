#!/usr/bin/env bash
# Installs what the kiosk needs and builds it into build/ (or $QUELVANE_BUILD_DIR), against Qt 6.
#   build.sh          the kiosk on Qt 6
#   build.sh --qt5    the same sources on Qt 5.15 (the Windows 7/8.1 kiosk's Qt) into build-qt5/
#                     (or $QUELVANE_QT5_BUILD_DIR), for its tests
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
if [ "${1:-}" = --qt5 ]; then
  build=${QUELVANE_QT5_BUILD_DIR:-$root/build-qt5}
  major=5
else
  build=${QUELVANE_BUILD_DIR:-$root/build}
  major=6
fi
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVANE_QT_MAJOR=$major > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The full output goes to build/build.log; warnings are shown, and everything when it fails.
if ! cmake --build "$build" -j"$(nproc)" > "$build/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" >&2
  echo "build failed" >&2
  exit 1
fi
grep -E 'warning:' "$build/build.log" || true
