#!/usr/bin/env bash
# The HTTP server library of the Windows kiosk's monitoring endpoint: cpp-httplib, the version
# Debian ships for Linux, taken header-only from Debian's source package (the binary package
# splits it into a header and a library built for Linux). Fetched once into a cache folder outside
# the repository. Idempotent.
#   windows-httplib.sh            fetch when missing, then print the folder holding httplib.h
#   windows-httplib.sh --where    print that folder, fetch nothing
# Settings: QUELVANE_WINDOWS_HTTPLIB (the cache folder; default
#           $XDG_CACHE_HOME/quelvane/cpp-httplib-<version>).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_version=$(apt-cache showsrc cpp-httplib 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1 || true)
[ -n "$source_version" ] || source_version=$(apt-cache show libcpp-httplib-dev 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1 || true)
version=$(echo "$source_version" | sed -E 's/^([0-9.]+).*/\1/')
[ -n "$version" ] || { echo "windows-httplib: no cpp-httplib version known (apt-get update)" >&2; exit 1; }
cache=${QUELVANE_WINDOWS_HTTPLIB:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvane/cpp-httplib-$version}
out=$cache/include
if [ "${1:-}" = --where ]; then echo "$out"; exit 0; fi
if [ -f "$out/.complete" ]; then echo "$out"; exit 0; fi
echo "windows-httplib: fetching Debian's source of cpp-httplib $source_version" >&2
rm -rf "$cache"
"$root/scripts/deb-source.sh" "$cache" "cpp-httplib=$source_version:source"
mkdir -p "$out"
cp "$cache/source/httplib.h" "$cache/source/LICENSE" "$out/"
touch "$out/.complete"
echo "$out"
