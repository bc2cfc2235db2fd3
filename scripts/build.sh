#!/usr/bin/env bash
# Installs what the kiosk needs and builds it into build/ (or $QUELVANE_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The full output goes to build/build.log; warnings are shown, and everything when it fails.
if ! cmake --build "$build" -j"$(nproc)" > "$build/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" >&2
  echo "build failed" >&2
  exit 1
fi
grep -E 'warning:' "$build/build.log" || true
