#!/usr/bin/env bash
# Builds the Debian package of the kiosk into build-package/ (or $QUELVANE_PACKAGE_DIR): only the
# programs, for /usr. Install it with: apt-get install ./build-package/quelvane_*.deb
# QUELVANE_BUILD_JOBS: compilers at once (one a core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# What building the package takes, and nothing of the test tool chain: the compiler and CMake, the
# headers of Qt, Firebird, XCB and cpp-httplib, the fonts the artwork tool draws its texts in, and
# what CPack's Debian generator runs (dpkg-shlibdeps, file).
bash "$root/scripts/need-packages.sh" package.sh cmake g++ make pkg-config file dpkg-dev \
  qt6-base-dev qt6-base-dev-tools libxcb1-dev libxcb-screensaver0-dev firebird-dev libcpp-httplib-dev \
  fonts-liberation fonts-crosextra-carlito fonts-hosny-amiri
build=${QUELVANE_PACKAGE_DIR:-$root/build-package}
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
      -DQUELVANE_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON > "$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target quelvane quelvane-demo-db -j"${QUELVANE_BUILD_JOBS:-$(nproc)}" > "$build/build.log" 2>&1 \
  || { grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" >&2; exit 1; }
(cd "$build" && cpack -G DEB > "$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/quelvane_*.deb
