#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest. The suite starts its own
# Firebird server on loopback; tests that need real windows get a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${QUELVANE_BUILD_DIR:-$root/build}

source "$root/scripts/xvfb.sh"
start_xvfb

cd "$build"
# Four at a time on two cores: the two longest mostly wait for copies of the kiosk to start.
ctest --output-on-failure -j4 "$@"

# The same suite on Qt 5.15, the Qt of the Windows 7/8.1 kiosk, but for the two checks that do not
# involve Qt (the rules, the Windows syntax check).
bash "$root/scripts/build.sh" --qt5
ctest --test-dir "${QUELVANE_QT5_BUILD_DIR:-$root/build-qt5}" --output-on-failure -j4 -E '^(promtool_rules|windows_syntax)$' "$@"

# The Linux suite under AddressSanitizer and UndefinedBehaviorSanitizer, and its threads' tests
# under ThreadSanitizer, each build in a folder and on ports of its own.
bash "$root/scripts/sanitizers.sh"

# Each Windows build and its tests under Wine, when this machine has its Windows Qt (made once by
# scripts/windows-qt.sh, and scripts/windows-qt.sh --qt5, each about an hour on two cores).
for flavour in 10 7; do
  windows_qt=$(QUELVANE_WINDOWS_FLAVOUR=$flavour "$root/scripts/windows-qt.sh" --where)
  suffix=$([ "$flavour" = 7 ] && echo 7 || true)
  if [ ! -f "$windows_qt/.complete" ]; then
    echo "Windows $flavour build and its Wine tests skipped: no Windows Qt in $windows_qt (scripts/windows-qt.sh$([ "$flavour" = 7 ] && echo " --qt5") makes it once, about an hour on two cores)"
    continue
  fi
  QUELVANE_WINDOWS_FLAVOUR=$flavour bash "$root/scripts/windows-build.sh"
  QUELVANE_WINDOWS_FLAVOUR=$flavour ctest --test-dir "${QUELVANE_WINDOWS_BUILD_DIR:-$root/build-windows$suffix}" --output-on-failure "$@"
done
