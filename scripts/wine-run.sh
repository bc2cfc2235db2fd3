#!/usr/bin/env bash
# Runs a Windows program of the kiosk's Windows build under Wine: Qt's and MinGW's DLL folders on
# Wine's search path, a Wine prefix of the build's own (made at the first start, about 15 s),
# Wine's own chatter off. The build uses it to run its tools and tests.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
#   wine-run.sh --alone PROGRAM.exe [ARGUMENTS...]
#                                the same with nothing of the build on the search path, as on a
#                                shop's PC (an installed kiosk finds its DLLs beside itself)
#   wine-run.sh --end-all        ends every Windows program of the prefix (a test's leftovers)
# Settings: QUELVANE_WINDOWS_FLAVOUR (10 or 7: which Windows Qt, and a prefix of its own that
#           says it is Windows 7), QUELVANE_WINDOWS_QT (the Windows Qt, as windows-qt.sh), WINEPREFIX,
#           QUELVANE_WINE_LOCALE (the locale Wine takes Windows' from, such as ar_DZ.UTF-8 for an
#           Algerian Windows with code page 1256; given to Wine alone, so that no shell of this
#           machine, which need not have it, warns about it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "wine-run: wine64 missing (apt-get install wine64)" >&2; exit 1; }
qt=$("$root/scripts/windows-qt.sh" --where)
to_windows() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(to_windows "$qt/bin");$(to_windows /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(to_windows /usr/x86_64-w64-mingw32/lib)"
export WINEPREFIX=${WINEPREFIX:-$(dirname "$qt")/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ "${1:-}" = --end-all ]; then
  server=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
  exec "$server" -k
fi
if [ "${1:-}" = --alone ]; then
  shift
  export WINEPATH=
fi
if [ ! -d "$WINEPREFIX" ]; then
  echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The Windows 7 kiosk is tested on a Windows that says it is 7 (GetVersionEx, the manifest's
  # supportedOS entries and what Qt decides from them).
  if [ "${QUELVANE_WINDOWS_FLAVOUR:-10}" = 7 ]; then
    "$wine" winecfg -v win7 >/dev/null 2>&1 || true
  fi
fi
[ -z "${QUELVANE_WINE_LOCALE:-}" ] || exec env LC_ALL="$QUELVANE_WINE_LOCALE" "$wine" "$@"
exec "$wine" "$@"
