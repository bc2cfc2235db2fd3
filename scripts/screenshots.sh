#!/usr/bin/env bash
# Renders the kiosk's windows into docs/: the display states (offscreen, 1119 x 722), the shop
# information editor, and the splash on a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/docs"
QUELVANE_SCREENSHOT_DIR="$root/docs" exec bash "$root/scripts/test.sh" -R 'fbserver|tst_display|tst_layout$|tst_shopinfo|tst_splash|tst_pin|tst_screen'
