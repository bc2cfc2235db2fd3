#!/usr/bin/env bash
# Renders the kiosk's windows into docs/: the display states (offscreen, 1119 x 722), the shop
# information editor, and the splash on a virtual X server; the editor and a long Arabic designation
# under openbox's frame at 800 x 480 and 1366 x 768.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/docs"
QUELVANE_SCREENSHOT_DIR="$root/docs" exec bash "$root/scripts/test.sh" -R 'fbserver|tst_display|tst_layout$|tst_shopinfo|tst_splash|tst_pin|tst_screen|tst_editorframe_(800x480|1366x768)_1$'
