#!/usr/bin/env bash
# Builds the Qt the Windows kiosk links against, once per machine: Debian's own source package
# of Qt, cross-compiled with Debian's MinGW-w64 into a cache folder outside the repository.
# Nothing prebuilt is downloaded. Idempotent: a finished cache is left as it is.
# Two flavours: Qt 6 (the host's qt6-base; Windows 10 and 11) and, with --qt5, Qt 5.15
# (Debian's qtbase-opensource-src; Windows 7 SP1, 8.1, 10 and 11).
#   windows-qt.sh [--qt5]            build when missing, then print the cache's folder
#   windows-qt.sh [--qt5] --where    print the folder the cache lives (or would live) in, build nothing
# Settings: QUELVANE_WINDOWS_FLAVOUR (10, the default, or 7: the flavour every Windows script
#           works on; 7 is the same as --qt5), QUELVANE_WINDOWS_QT, QUELVANE_WINDOWS_QT5 (the cache
#           folders; default $XDG_CACHE_HOME/quelvane/qt-<version>-mingw), QUELVANE_BUILD_JOBS
#           (parallel compile jobs; default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --qt5 ]; then shift; exec "$root/scripts/windows-qt5.sh" "$@"; fi
if [ "${QUELVANE_WINDOWS_FLAVOUR:-10}" = 7 ]; then exec "$root/scripts/windows-qt5.sh" "$@"; fi
# The host's Qt: its tools (moc, rcc, uic) run in the cross build, so the source is the same version.
source_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
version=${source_version%%[+-]*}
[ -n "$version" ] || { echo "windows-qt: qt6-base-dev is not installed (run scripts/setup.sh)" >&2; exit 1; }
cache=${QUELVANE_WINDOWS_QT:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvane/qt-$version-mingw}
prefix=$cache/qt
if [ "${1:-}" = --where ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

started=$(date +%s)
say() { echo "windows-qt: $*" >&2; }
jobs=${QUELVANE_BUILD_JOBS:-$(nproc)}

# The compilers, the source tools and the host Qt whose tools (moc, rcc, uic) the cross build runs.
need=(g++-mingw-w64-x86-64-posix dpkg-dev ninja-build cmake qt6-base-dev qt6-base-dev-tools)
"$root/scripts/need-packages.sh" windows-qt "${need[@]}"

# Debian's source package.
src=$cache/src
if [ ! -d "$src/qtbase-source" ]; then
  say "fetching Debian's source of qt6-base $version"
  "$root/scripts/deb-source.sh" "$src" "qt6-base=$source_version:qtbase-source"
fi
source_dir=$src/qtbase-source
# Qt 6.4.2's Windows platform plugin asks the dynamic OpenGL loader a question without asking
# first whether OpenGL is built: with OpenGL off the answer is simply "not software GL".
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  "$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp"

# Qt keeps the toolchain's path for the programs built against it: a copy in the cache, not the
# repository's (a clone elsewhere would break it).
toolchain=$cache/mingw-toolchain.cmake
cmp -s "$root/cmake/mingw-w64.cmake" "$toolchain" || cp "$root/cmake/mingw-w64.cmake" "$toolchain"

build=$cache/build
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  say "configuring $source_dir for win32-g++ (install into $prefix)"
  # Only what the kiosk uses: no SQL (its own Firebird layer), no D-Bus, OpenGL, ICU or OpenSSL;
  # the third-party libraries Qt carries are built in. No tablet events: their header is not in
  # Debian's source, and a kiosk takes no pen input.
  cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_concurrent=ON -DFEATURE_xml=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF >"$cache/configure.log" 2>&1 ||
    { say "configuring failed; the last lines of $cache/configure.log:"; tail -30 "$cache/configure.log" >&2; exit 1; }
fi

say "building with $jobs jobs (20 to 45 minutes on 2 cores); progress as ninja counts its steps"
# Ninja's own [done/total] line, one every 50 steps, so that a long build is seen to move.
if ! NINJA_STATUS='[%f/%t %es] ' cmake --build "$build" --parallel "$jobs" 2>&1 | tee "$cache/build.log" |
  awk '/^\[[0-9]+\/[0-9]+/ { split(substr($1,2),a,"/"); if (a[1] % 50 == 0 || a[1] == a[2]) { print "windows-qt: " $1 " " $2; fflush() } next }
       /error:|FAILED/ { print; fflush() }' >&2; then
  say "the build failed (see above and $cache/build.log)"; exit 1
fi
cmake --install "$build" >/dev/null
touch "$prefix/.complete"
took=$(( $(date +%s) - started ))
say "done in $(( took / 60 )) min $(( took % 60 )) s"
echo "$prefix"
