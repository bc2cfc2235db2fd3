#!/usr/bin/env bash
# Qt 5.15 for the Windows 7 and 8.1 kiosk (windows-qt.sh --qt5 runs this): Debian's source package
# qtbase-opensource-src, cross-compiled with Debian's MinGW-w64 (POSIX threads) by Qt 5's own
# configure, which also builds the host tools (qmake, moc, rcc, uic) it needs. Only what the kiosk
# uses, as for Qt 6. Idempotent: a finished cache is left as it is.
#   windows-qt5.sh            build when missing, then print the cache's folder
#   windows-qt5.sh --where    print the folder, build nothing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Debian's version of Qt 5, installed or not: the source package apt would fetch.
source_version=$(apt-cache policy qtbase5-dev 2>/dev/null | sed -n 's/^ *Candidate: *//p')
[ -n "$source_version" ] && [ "$source_version" != "(none)" ] ||
  { echo "windows-qt5: apt knows no qtbase5-dev" >&2; exit 1; }
version=${source_version%%[+-]*}
cache=${QUELVANE_WINDOWS_QT5:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvane/qt-$version-mingw}
prefix=$cache/qt
if [ "${1:-}" = --where ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

started=$(date +%s)
say() { echo "windows-qt5: $*" >&2; }
jobs=${QUELVANE_BUILD_JOBS:-$(nproc)}

need=(g++-mingw-w64-x86-64-posix dpkg-dev perl python3 make g++)
"$root/scripts/need-packages.sh" windows-qt5 "${need[@]}"

src=$cache/src
if [ ! -d "$src/qtbase-source" ]; then
  say "fetching Debian's source of qtbase-opensource-src $source_version"
  "$root/scripts/deb-source.sh" "$src" "qtbase-opensource-src=$source_version:qtbase-source"
fi
source_dir=$src/qtbase-source

# Qt 5's configure takes one prefix for the whole tool set: a folder of the POSIX-thread compilers
# (std::thread needs them) under the plain names Qt's win32-g++ platform files ask for.
tools=$cache/bin
mkdir -p "$tools"
for t in gcc g++ ar ranlib strip objcopy windres nm ld; do
  target=$(command -v "x86_64-w64-mingw32-$t-posix" || command -v "x86_64-w64-mingw32-$t")
  ln -sfn "$target" "$tools/x86_64-w64-mingw32-$t"
done

build=$cache/build
mkdir -p "$build"
if [ ! -f "$build/Makefile" ]; then
  say "configuring $source_dir for win32-g++ (install into $prefix)"
  # No SQL (the kiosk has its own Firebird layer), no D-Bus, OpenGL, ICU or OpenSSL; the
  # third-party libraries Qt carries are built in.
  (cd "$build" && "$source_dir/configure" -prefix "$prefix" -extprefix "$prefix" \
    -xplatform win32-g++ -device-option CROSS_COMPILE="$tools/x86_64-w64-mingw32-" \
    -opensource -confirm-license -release -shared -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig \
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
    -no-feature-tabletevent) >"$cache/configure.log" 2>&1 ||
    { say "configuring failed; the last lines of $cache/configure.log:"; tail -30 "$cache/configure.log" >&2; rm -f "$build/Makefile"; exit 1; }
fi

say "building with $jobs jobs (about an hour on 2 cores)"
if ! make -C "$build" -j"$jobs" >"$cache/build.log" 2>&1; then
  say "the build failed; the last errors of $cache/build.log:"; grep -E 'error|Error' "$cache/build.log" | tail -20 >&2; exit 1
fi
make -C "$build" install >"$cache/install.log" 2>&1
touch "$prefix/.complete"
took=$(( $(date +%s) - started ))
say "done in $(( took / 60 )) min $(( took % 60 )) s"
echo "$prefix"
