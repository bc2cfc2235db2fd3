#!/usr/bin/env bash
# Fetches Debian source packages and unpacks each into a folder of its own; apt checks them
# against the signed index. When the machine has no source entries, one is derived from its own
# binary entries (the same mirrors, suites and keys) and written beside them once.
#   deb-source.sh DEST PACKAGE[=VERSION]:FOLDER...
# Each package is unpacked into DEST/FOLDER.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$1
shift
first=${1%%:*}
srclist=/etc/apt/sources.list.d/quelvane-deb-src.sources
if ! apt-get source --print-uris "$first" >/dev/null 2>&1 && [ ! -f "$srclist" ]; then
  echo "deb-source: adding source entries derived from the machine's Debian entries: $srclist" >&2
  "$root/scripts/windows-deb-src.py" /etc/apt/sources.list /etc/apt/sources.list.d/*.sources > "$srclist.tmp"
  mv "$srclist.tmp" "$srclist"
  apt-get update -qq
fi
mkdir -p "$dest"
for entry in "$@"; do
  package=${entry%%:*}
  folder=${entry#*:}
  download=$(mktemp -d "$dest/download.XXXXXX")
  (cd "$download" && apt-get source -qq --download-only "$package" >/dev/null 2>&1 &&
     dpkg-source -x ./*.dsc "$dest/$folder" >/dev/null) ||
    { rm -rf "$download"; echo "deb-source: could not fetch or unpack $package" >&2; exit 1; }
  rm -rf "$download"
done
