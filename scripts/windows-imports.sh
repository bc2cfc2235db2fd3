#!/usr/bin/env bash
# Which Windows the deployed kiosk runs on, as its imports say: every function that the folder's
# programs and DLLs import from Windows' own DLLs, checked two ways:
# - against the table scripts/windows-api-since.tsv (the functions and DLLs Windows 7 SP1 lacks,
#   with the Windows that brought each and the reference that says so);
# - against the MinGW-w64 headers' version guards: a function that the headers declare for
#   Windows 10 (_WIN32_WINNT 0x0A00) but not for Windows 8.1 (0x0603) is one that Windows 8.1
#   lacks; the same for 8 (0x0602) and 7 (0x0601).
#   windows-imports.sh FOLDER                (an installed kiosk: the zip's folder, or cmake --install's)
#   windows-imports.sh --runs-on 7 FOLDER    the same, failing (status 1) when the table names an
#                                            import that Windows 7 (or 8, 8.1) lacks
set -euo pipefail
require=
if [ "${1:-}" = --runs-on ]; then require=$2; shift 2; fi
folder=${1:?the deployed folder}
table=$(cd "$(dirname "$0")" && pwd)/windows-api-since.tsv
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

# The table: a whole DLL ("*") or one function, each with the Windows that brought it.
order() { case $1 in 7) echo 70;; 8) echo 80;; 8.1) echo 81;; 10) echo 100;; 11) echo 110;; *) echo 999;; esac; }
lacking=$(awk -F'\t' 'NR == FNR { if ($0 !~ /^#/ && NF >= 3) since[$1 "\t" $2] = $3 "\t" $4; next }
  { key = $1 "\t" $2; whole = $1 "\t*"
    if (key in since) print $2 "\t" $1 "\t" $3 "\t" since[key]
    else if (whole in since) print $2 "\t" $1 "\t" $3 "\t" since[whole] }' "$table" "$work/system" | sort -u)
echo "Imports the table says Windows 7 SP1 lacks (function, DLL, imported by, since, source):"
if [ -z "$lacking" ]; then
  echo "  none"
else
  awk -F'\t' '{ printf "  %-36s %-24s %-22s Windows %-4s %s\n", $1, $2, $3, $4, $5 }' <<<"$lacking"
fi
too_new=0
if [ -n "$require" ]; then
  while IFS=$'\t' read -r _ _ _ since _; do
    [ -n "$since" ] && [ "$(order "$since")" -gt "$(order "$require")" ] && too_new=1
  done <<<"$lacking"
fi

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
# The headers' word counts too: a function they declare for Windows 10 but not for the Windows asked.
if [ -n "$require" ] && [ -f "$work/$require" ] && [ -n "$(comm -23 <(sort "$work/10") <(sort "$work/$require"))" ]; then
  too_new=1
fi
if [ "$too_new" = 1 ]; then
  echo "Not for Windows $require: the imports above need a later Windows." >&2
  exit 1
fi
