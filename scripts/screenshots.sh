#!/usr/bin/env bash
# Renders the kiosk's windows into docs/: the display states (offscreen, 1119 x 722), the shop
# information editor, and the splash on a virtual X server; the editor and a long Arabic designation
# under openbox's frame at 800 x 480 and 1366 x 768; the set-up window under openbox's frame at
# 800 x 480 and 1366 x 768, against the test server (a good one, a wrong password, a wrong path, a
# hung server, Arabic read in code page 1252, the kiosk pricing a scan after Save).
#   screenshots.sh            everything
#   screenshots.sh --setup    the set-up window's pictures alone (on the build's own test ports)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
mkdir -p "$root/docs"

# Every picture of the set-up window into QUELVANE_SETUP_PICTURES (the build's setup-pictures
# folder by default); those the technician's guide shows copied into docs/. Its tests bring their
# own X server and window manager.
setup_pictures() {
  local pictures=${QUELVANE_SETUP_PICTURES:-$build/setup-pictures}
  mkdir -p "$pictures"
  QUELVANE_SCREENSHOT_DIR="$pictures" ctest --test-dir "$build" --output-on-failure -R '^tst_setupwindow_framed_'
  for picture in setup-good-1366x768 setup-password-800x480 setup-path-800x480 setup-hung-800x480 \
                 setup-codepage-1252-800x480 setup-kiosk-after-save-800x480 setup-unusable-line-1-800x480; do
    cp "$pictures/$picture.png" "$root/docs/$picture.png"
  done
  echo "The set-up window's pictures: $pictures (those in docs/setup.md copied into docs/)"
}

bash "$root/scripts/build.sh"
setup_pictures
[ "${1:-}" = --setup ] && exit 0
QUELVANE_SCREENSHOT_DIR="$root/docs" exec bash "$root/scripts/test.sh" -R 'fbserver|tst_display|tst_layout$|tst_shopinfo|tst_splash|tst_pin|tst_screen|tst_editorframe_(800x480|1366x768)_1$'
