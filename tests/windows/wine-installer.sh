#!/usr/bin/env bash
# The Windows installer under Wine, silent: it installs the kiosk into a folder that runs where it
# is (no Qt or MinGW folder on the search path), makes the Start-menu entry, and its uninstaller
# takes the program away but keeps the shop's Ch.txt.
#   wine-installer.sh INSTALLER.exe
set -uo pipefail
installer=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
run() { "$root/scripts/wine-run.sh" "$@"; }
failures=0
expect() {
  local what=$1; shift
  if "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
[ -f "$installer" ] || { echo "SKIP: no installer (scripts/windows-build.sh makes it)"; exit 0; }
target='C:\QuelvaneTest'
folder=$(run winepath -u "$target" 2>/dev/null | tr -d '\r')
rm -rf "$folder"
run "$installer" /S "/D=$target" >/dev/null 2>&1
# Qt 6's DLLs for the Windows 10/11 kiosk, Qt 5's for the Windows 7/8.1 one.
qt_core=Qt6Core.dll
[ "${QUELVANE_WINDOWS_FLAVOUR:-10}" = 7 ] && qt_core=Qt5Core.dll
expect "installed quelvane.exe and Qt beside it ($qt_core)" test -f "$folder/quelvane.exe" -a -f "$folder/$qt_core" -a -f "$folder/platforms/qwindows.dll"
menu=$(run cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
links=$(find "$(run winepath -u "$menu" 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
          "$(run winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
          -name 'Quelvane price checker.lnk' 2>/dev/null | grep -v Startup | head -1)
expect "a Start-menu entry ($links)" [ -n "$links" ]
expect "the entry runs the kiosk under its supervisor (--supervise)" \
  python3 -c 'import sys; sys.exit(0 if "--supervise".encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)' "$links"
# Runs from its own folder alone: Wine's search path without Qt's or MinGW's folders.
out=$(cd "$folder" && run --alone ./quelvane.exe --version 2>&1 | tr -d '\r')
expect "the installed kiosk runs by itself: '$out'" grep -q '^quelvane 1\.' <<<"$out"
printf 'caisse:C:\\pos.fdb\r\ncaisse:C:\\pos.fdb\r\n' >"$folder/Ch.txt"
run "$folder/Uninstall.exe" /S >/dev/null 2>&1
for _ in $(seq 100); do [ -f "$folder/quelvane.exe" ] || break; sleep 0.1; done # the uninstaller runs a copy of itself
expect "the uninstaller took the program away" test ! -f "$folder/quelvane.exe"
expect "the uninstaller kept Ch.txt" test -f "$folder/Ch.txt"
rm -rf "$folder"
echo "$failures failed"
[ "$failures" -eq 0 ]
