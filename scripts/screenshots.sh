#!/usr/bin/env bash
# Renders the kiosk's windows into docs/ from the display tests (offscreen, 1119 x 722).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}
mkdir -p "$root/docs"
cd "$build"
QUELVANE_SCREENSHOT_DIR="$root/docs" ctest -R 'tst_display|tst_shopinfo|tst_splash' --output-on-failure
