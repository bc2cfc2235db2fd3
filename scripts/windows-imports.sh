#!/usr/bin/env bash
# Which Windows the deployed kiosk runs on, as its imports say: every function that the folder's
# programs and DLLs import from Windows' own DLLs, checked against the MinGW-w64 headers' version
# guards. A function that the headers declare for Windows 10 (_WIN32_WINNT 0x0A00) but not for
# Windows 8.1 (0x0603) is one that Windows 8.1 lacks; the same for 8 (0x0602) and 7 (0x0601).
#   windows-imports.sh FOLDER      (an installed kiosk: the zip's folder, or cmake --install's)
set -euo pipefail
folder=${1:?the deployed folder}
cross=x86_64-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Imports per DLL, from every .exe and .dll of the folder; the folder's own DLLs are not Windows'.
own=$(find "$folder" -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0 | while IFS= read -r -d '' binary; do
  "$cross-objdump" -p "$binary" | awk -v from="$(basename "$binary")" '
    /DLL Name:/ { dll = tolower($3); next }
    /^\s*$/ { next }
    /^The Export Tables/ { dll = "" }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 && $3 !~ /^[0-9a-f]+$/ { print dll "\t" $3 "\t" from }'
done | sort -u >"$work/imports"
awk -F'\t' 'NR == FNR { own[$1] = 1; next } !($1 in own)' <(echo "$own") "$work/imports" >"$work/system"
# The C runtime and the API sets are not checked by version: msvcrt.dll is in every Windows.
grep -v -E '^(msvcrt\.dll|api-ms-)' "$work/system" >"$work/checked" || true

# One probe per function: declared (and addressable) with the headers set to a Windows version?
headers='#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shellscalingapi.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <winnetwk.h>
#include <secext.h>
#include <security.h>
#include <objbase.h>
#include <oleidl.h>
#include <imm.h>
#include <mmsystem.h>
#include <winver.h>
#include <userenv.h>
#include <wtsapi32.h>
#include <setupapi.h>
#include <dxgi.h>
#include <d3d11.h>
#include <commdlg.h>
#include <winspool.h>
#include <powrprof.h>
#include <sddl.h>
#include <aclapi.h>
#include <netioapi.h>
#include <iphlpapi.h>
#include <dwrite.h>'
declared_for() { # VERSION FUNCTION...: prints the functions declared for that version
  local version=$1; shift
  {
    printf '#define SECURITY_WIN32\n#define _WIN32_WINNT %s\n#define NTDDI_VERSION %s0000\n%s\n' "$version" "$version" "$headers"
    for f in "$@"; do printf 'void *probe_%s = (void *)&%s;\n' "$f" "$f"; done
  } >"$work/probe.c"
  # One compilation: the functions the headers do not declare for the version are named in its errors.
  LC_ALL=C "$cross-gcc" -fsyntax-only -fmax-errors=0 -w "$work/probe.c" 2>&1 |
    sed -n "s/.*error: '\([A-Za-z0-9_]*\)' undeclared.*/\1/p" | sort -u >"$work/undeclared" || true
  printf '%s\n' "$@" | sort -u | comm -23 - "$work/undeclared"
}
mapfile -t functions < <(cut -f2 "$work/checked" | sort -u)
declared_for 0x0A00 "${functions[@]}" >"$work/10"
declared_for 0x0603 "${functions[@]}" >"$work/8.1"
declared_for 0x0602 "${functions[@]}" >"$work/8"
declared_for 0x0601 "${functions[@]}" >"$work/7"

echo "Functions imported from Windows' own DLLs: ${#functions[@]} (from $(cut -f1 "$work/checked" | sort -u | wc -l) DLLs)"
for pair in "10:8.1" "8.1:8" "8:7"; do
  newer=${pair%%:*} older=${pair##*:}
  missing=$(comm -23 <(sort "$work/$newer") <(sort "$work/$older"))
  if [ -n "$missing" ]; then
    echo "Declared for Windows $newer, not for Windows $older (the older lacks them):"
    while read -r f; do
      grep -P "\t$f\t" "$work/checked" | awk -F'\t' '{ printf "  %-40s %-16s %s\n", $2, $1, $3 }' | sort -u | head -3
    done <<<"$missing"
  fi
done
sets=$(grep -E '^api-ms-' "$work/system" | cut -f1,3 | sort -u || true)
if [ -n "$sets" ]; then
  echo "API sets (named DLLs that Windows resolves itself; win-core-winrt and synch-l1-2 came with Windows 8):"
  sed 's/^/  /' <<<"$sets"
fi
unknown=$(comm -23 <(printf '%s\n' "${functions[@]}" | sort) <(sort "$work/10"))
if [ -n "$unknown" ]; then
  echo "Not declared by the headers probed (checked by hand):"
  while read -r f; do
    grep -P "\t$f\t" "$work/checked" | awk -F'\t' '{ printf "  %-40s %-16s %s\n", $2, $1, $3 }' | sort -u | head -1
  done <<<"$unknown"
fi
