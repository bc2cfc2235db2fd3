#!/usr/bin/env bash
# Cross-builds the Windows kiosk (quelvane.exe and its tests) against the Windows Qt that
# windows-qt.sh made, gathers it into a folder that runs where it is put, and packs that folder
# as a zip and an NSIS installer. Two flavours from the same sources: Windows 10 and 11 on Qt 6
# (quelvane-<version>-windows-x64) and Windows 7 SP1 and 8.1 on Qt 5.15
# (quelvane-<version>-windows7-x64).
#   windows-build.sh [--windows7]                 build, deploy and package
#   windows-build.sh [--windows7] --no-package    build only (what the tests need)
# Settings: QUELVANE_WINDOWS_FLAVOUR (10 or 7; --windows7 sets 7), QUELVANE_WINDOWS_BUILD_DIR
#           (default build-windows, or build-windows7, beside the sources), QUELVANE_WINDOWS_QT
#           (as windows-qt.sh), QUELVANE_BUILD_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --windows7 ]; then shift; export QUELVANE_WINDOWS_FLAVOUR=7; fi
flavour=${QUELVANE_WINDOWS_FLAVOUR:-10}
export QUELVANE_WINDOWS_FLAVOUR=$flavour
if [ "$flavour" = 7 ]; then suffix=7; else suffix=; fi
build=${QUELVANE_WINDOWS_BUILD_DIR:-$root/build-windows$suffix}
qt=$("$root/scripts/windows-qt.sh" --where)
say() { echo "windows-build: $*" >&2; }
[ -f "$qt/.complete" ] || { say "no Windows Qt in $qt: run scripts/windows-qt.sh$([ "$flavour" = 7 ] && echo " --qt5") first (about an hour)"; exit 1; }
jobs=${QUELVANE_BUILD_JOBS:-$(nproc)}
started=$(date +%s)
# The Firebird client the kiosk loads, built once per machine (about 3 minutes).
client=$("$root/scripts/windows-fbclient.sh")
# The monitoring endpoint's HTTP server, header-only from Debian's source (seconds, once).
httplib=$("$root/scripts/windows-httplib.sh")

# The Firebird headers live in /usr/include, whose other headers are Linux's: a folder of their own.
headers=$build/firebird-headers
mkdir -p "$headers"
ln -sfn /usr/include/firebird "$headers/firebird"
for h in ibase.h iberror.h ib_util.h; do [ -f "/usr/include/$h" ] && ln -sfn "/usr/include/$h" "$headers/$h"; done

# The pictures are drawn by the build machine's artwork tool (the Linux build's).
host_build=${QUELVANE_BUILD_DIR:-$root/build}
[ -f "$host_build/CMakeCache.txt" ] || cmake -S "$root" -B "$host_build" >/dev/null
cmake --build "$host_build" --target make_artwork >/dev/null
artwork_tool=$host_build/resources/make_artwork

[ -f "$build/build.ninja" ] || say "configuring $build"
# Qt 6's own toolchain file chains to the MinGW one Qt was built with; Qt 5 brings none: the
# MinGW one, told where that Qt is. The tests run under Wine.
if [ "$flavour" = 7 ]; then
  qt_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELVANE_WINDOWS_QT_PREFIX="$qt"
              -DCMAKE_PREFIX_PATH="$qt" -DQUELVANE_QT_MAJOR=5)
else
  qt_options=(-DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake")
fi
cmake -S "$root" -B "$build" -G Ninja "${qt_options[@]}" -DQUELVANE_WINDOWS_FLAVOUR="$flavour" \
  -DCMAKE_BUILD_TYPE=Release -DFIREBIRD_INCLUDE_DIR="$headers" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="env;QUELVANE_WINDOWS_FLAVOUR=$flavour;$root/scripts/wine-run.sh" \
  -DQUELVANE_HOST_ARTWORK_TOOL="$artwork_tool" -DQUELVANE_WINDOWS_CLIENT_DIR="$client" -DQUELVANE_WINDOWS_HTTPLIB_DIR="$httplib" -DQUELVANE_HOST_BUILD_DIR="$host_build" -DQUELVANE_BENCHMARKS=OFF >"$build.configure.log" 2>&1 ||
  { say "configuring failed:"; tail -30 "$build.configure.log" >&2; exit 1; }
"$root/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true # the Wine prefix, made once
cmake --build "$build" --parallel "$jobs"
if [ "${1:-}" != --no-package ]; then
  (cd "$build" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null) ||
    { say "packaging failed (see $build/_CPack_Packages)"; exit 1; }
  for f in "$build"/quelvane-*-windows$suffix-x64.{zip,exe}; do
    say "$(basename "$f"): $(du -h "$f" | cut -f1)"
  done
fi
say "done in $(( $(date +%s) - started )) s"
