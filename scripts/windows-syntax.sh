#!/usr/bin/env bash
# Compiles every source of the kiosk for Windows, in syntax-only mode, with Debian's MinGW-w64
# cross compiler against the Qt and Firebird headers: the Windows pieces are checked by a
# compiler although this machine cannot build or run them. The Linux pieces are left out.
#   windows-syntax.sh [SOURCE...]     all of the kiosk's sources when none is named
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${QUELVANE_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "windows-syntax: $cxx missing (run scripts/setup.sh)" >&2; exit 1; }
# Qt 6's headers; QUELVANE_SYNTAX_QT=5 checks against Qt 5.15's (the Windows 7/8.1 kiosk's).
qt=/usr/include/x86_64-linux-gnu/qt${QUELVANE_SYNTAX_QT:-6}

# The Firebird headers live in /usr/include, whose other headers are Linux's: a folder of their own.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
ln -s /usr/include/firebird "$headers/firebird"
for h in ibase.h iberror.h ib_util.h; do [ -f "/usr/include/$h" ] && ln -s "/usr/include/$h" "$headers/$h"; done
# The HTTP server library: its whole header when the Windows build fetched it, else Debian's.
httplib=$("$root/scripts/windows-httplib.sh" --where)/httplib.h
[ -f "$httplib" ] || httplib=/usr/include/httplib.h
ln -s "$httplib" "$headers/httplib.h"

cd "$root"
if [ $# -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(find base data shell shopinfo kiosk app -name '*.cpp' ! -name '*Linux.cpp' | sort)
fi
flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
       -DQUELVANE_VERSION='"0"' -I"$root" -isystem "$headers"
       -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" -isystem "$qt/QtNetwork")
# The Windows 7/8.1 kiosk's build declares only what Windows 7 has.
if [ "${QUELVANE_SYNTAX_QT:-6}" = 5 ]; then flags+=(-D_WIN32_WINNT=0x0601 -DWINVER=0x0601); fi
failed=0
# Two at a time: each file takes a few seconds of Qt's headers.
printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c '"$0" "$@" {}' "$cxx" "${flags[@]}" || failed=1
[ $failed -eq 0 ] && echo "windows-syntax: ${#sources[@]} sources compile for Windows"
exit $failed
