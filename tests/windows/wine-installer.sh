#!/usr/bin/env bash
# The Windows installer under Wine, silent: it installs the kiosk into a folder that runs where it
# is (no Qt or MinGW folder on the search path), makes the Start-menu entries, which start the
# kiosk in C:\ProgramData\Quelvane, and no start-up shortcut; its uninstaller takes the program
# away but keeps the shop's Ch.txt.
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
# Whether a shortcut holds a text (its command's arguments, its working folder), as Windows keeps it.
holds() { python3 -c 'import sys; b=open(sys.argv[1], "rb").read(); t=sys.argv[2]; sys.exit(0 if t.encode("utf-16-le") in b or t.encode() in b else 1)' "$@"; }
expect "the entry runs the kiosk under its supervisor (--supervise)" holds "$links" --supervise
data=$(run winepath -u 'C:\ProgramData\Quelvane' 2>/dev/null | tr -d '\r')
expect "the installer made C:\\ProgramData\\Quelvane, where Ch.txt is written" test -d "$data"
expect "the entry starts the kiosk there" holds "$links" 'ProgramData\Quelvane'
setup=$(dirname "$links")/'Quelvane set-up.lnk'
expect "a set-up entry (--setup)" holds "$setup" --setup
startup=$(find "$(run winepath -u "$menu" 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
            "$(run winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
            -ipath '*startup*' -name 'Quelvane*.lnk' 2>/dev/null | head -1)
expect "no start-up shortcut from the installer (the kiosk makes its account's own)" [ -z "$startup" ]
# Runs from its own folder alone: Wine's search path without Qt's or MinGW's folders.
out=$(cd "$folder" && run --alone ./quelvane.exe --version 2>&1 | tr -d '\r')
expect "the installed kiosk runs by itself: '$out'" grep -q '^quelvane 1\.' <<<"$out"
printf 'caisse:C:\\pos.fdb\r\ncaisse:C:\\pos.fdb\r\n' >"$data/Ch.txt"
run "$folder/Uninstall.exe" /S >/dev/null 2>&1
for _ in $(seq 100); do [ -f "$folder/quelvane.exe" ] || break; sleep 0.1; done # the uninstaller runs a copy of itself
expect "the uninstaller took the program away" test ! -f "$folder/quelvane.exe"
expect "the uninstaller kept Ch.txt" test -f "$data/Ch.txt"
rm -rf "$folder" "$data"

# A Start-menu folder inside the start-up folder (the page lists "StartUp"; a silent install takes
# the one an earlier install noted) would start the kiosk in every account: the entries go to the
# program's own folder, and the shop's folder is made all the same.
key='HKLM\Software\Quelvane\Quelvane'
run reg add "$key" /v "Start Menu Folder" /d StartUp /f >/dev/null 2>&1
run "$installer" /S "/D=$target" >/dev/null 2>&1
startup=$(find "$(run winepath -u "$menu" 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
            "$(run winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')/Microsoft/Windows/Start Menu" \
            -ipath '*startup*' -name '*.lnk' 2>/dev/null | head -1)
expect "told StartUp, still no start-up shortcut ($startup)" [ -z "$startup" ]
own=$(run winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quelvane price checker' 2>/dev/null | tr -d '\r')
expect "told StartUp, the entries in the program's own folder" test -f "$own/Quelvane price checker.lnk"
expect "told StartUp, C:\\ProgramData\\Quelvane made" test -d "$data"
run "$folder/Uninstall.exe" /S >/dev/null 2>&1
for _ in $(seq 100); do [ -f "$folder/quelvane.exe" ] || break; sleep 0.1; done
run reg delete "$key" /f >/dev/null 2>&1
rm -rf "$folder" "$data"
echo "$failures failed"
[ "$failures" -eq 0 ]
