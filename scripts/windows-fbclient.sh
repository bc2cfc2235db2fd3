#!/usr/bin/env bash
# Builds the Firebird client the Windows kiosk loads (fbclient.dll), once per machine: Debian's
# own source packages of the host's Firebird (firebird3.0) and of libtommath, cross-compiled with
# Debian's MinGW-w64 into a cache folder outside the repository. Nothing prebuilt is downloaded.
# The DLL is what Firebird's own Windows build puts in its client (the Y-valve, the remote
# protocol over TCP/IP, named pipes and XNET, the Srp, legacy and Windows logins, wire
# encryption), with no engine; built static, it imports only Windows' own DLLs. Idempotent: a
# finished cache is left as it is.
#   windows-fbclient.sh            build when missing, then print the folder with the files to ship
#   windows-fbclient.sh --where    print that folder, build nothing
# Settings: QUELVANE_WINDOWS_FBCLIENT (the cache folder; default
#           $XDG_CACHE_HOME/quelvane/fbclient-<version>-mingw), QUELVANE_BUILD_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_version=$(apt-cache showsrc firebird3.0 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1 || true)
[ -n "$source_version" ] || source_version=$(dpkg-query -W -f='${source:Version}' firebird3.0-utils 2>/dev/null || true)
version=$(echo "$source_version" | sed -E 's/^([0-9]+\.[0-9]+\.[0-9]+).*/\1/')
[ -n "$version" ] || { echo "windows-fbclient: no Firebird 3 source version known (run scripts/setup.sh)" >&2; exit 1; }
cache=${QUELVANE_WINDOWS_FBCLIENT:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvane/fbclient-$version-mingw}
out=$cache/client
if [ "${1:-}" = --where ]; then echo "$out"; exit 0; fi
if [ -f "$out/.complete" ]; then echo "$out"; exit 0; fi

started=$(date +%s)
say() { echo "windows-fbclient: $*" >&2; }
jobs=${QUELVANE_BUILD_JOBS:-$(nproc)}
cross=x86_64-w64-mingw32

# The compilers, the source tools, the host Firebird's preprocessor (gpre), interface header and
# engine (for the empty database gpre reads), ICU's headers (types and macros only), and the
# Windows zlib that wire compression loads.
need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev firebird3.0-utils firebird-dev
      firebird3.0-server-core libicu-dev libz-mingw-w64-dev)
"$root/scripts/need-packages.sh" windows-fbclient "${need[@]}"

# Debian's source packages (a source entry derived from the machine's own entries when missing).
src=$cache/src
if [ ! -d "$src/firebird" ] || [ ! -d "$src/libtommath" ]; then
  rm -rf "$src"
  say "fetching Debian's source of firebird3.0 $source_version and libtommath"
  "$root/scripts/deb-source.sh" "$src" "firebird3.0=$source_version:firebird" libtommath:libtommath
fi
fb=$src/firebird
tommath=$src/libtommath

work=$cache/build
rm -rf "$work"
mkdir -p "$work/include" "$work/gen" "$work/obj"

# libtommath, static, as Firebird's own Windows build links it.
say "building libtommath"
make -s -C "$tommath" clean >/dev/null 2>&1 || true
make -s -C "$tommath" -j"$jobs" CC=$cross-gcc-posix AR=$cross-ar RANLIB=$cross-ranlib \
  CFLAGS="-O2 -I$tommath" libtommath.a >"$work/libtommath.log" 2>&1 ||
  { say "libtommath failed; the end of $work/libtommath.log:"; tail -20 "$work/libtommath.log" >&2; exit 1; }
cp "$tommath/libtommath.a" "$work/"

# Generated sources, all made by host tools. The SQL parser's header (the keyword table needs
# its token numbers) by btyacc built for the host from Firebird's own copy.
say "generating the parser's header and the preprocessed array and blob sources"
(cd "$fb/extern/btyacc" && gcc -O1 -w -o "$work/btyacc" ./*.c 2>/dev/null)
sed -n '/%type .*/p' <"$fb/src/dsql/parse.y" >"$work/gen/types.y"
sed 's/%type .*//' <"$fb/src/dsql/parse.y" >"$work/gen/y.y"
(cd "$work/gen" && "$work/btyacc" -l -d -S "$fb/src/dsql/btyacc_fb.ske" y.y >/dev/null 2>&1)
mkdir -p "$work/include/gen"
cp "$work/gen/y_tab.h" "$work/include/gen/parse.h"
# The interface header Debian's tarball leaves out is the host's own: the same version, and
# independent of the platform. ICU's headers: the client uses only their types and macros.
cp /usr/include/firebird/IdlFbInterfaces.h "$work/include/"
cp -r /usr/include/unicode "$work/include/"
# array.epp and blob.epp through gpre, against an empty database of the name they declare; the
# output does not depend on the platform.
mkdir -p "$work/gpre" "$work/gen/yvalve"
(cd "$work/gpre" &&
   echo "create database 'yachts.lnk';" | ISC_USER=SYSDBA ISC_PASSWORD= isql-fb -q >/dev/null &&
   for f in array blob; do
     ISC_USER=SYSDBA ISC_PASSWORD= gpre -m -z -n "$fb/src/yvalve/$f.epp" "$work/gen/yvalve/$f.cpp" >/dev/null
   done)

# The platform's configuration: Firebird's own for Microsoft's compiler, keyed on MinGW's names.
sed -e '/^#pragma warning/d' -e 's/defined(_M_IX86)/defined(__i386__)/' -e 's/defined(_M_AMD64)/defined(__x86_64__)/' \
  "$fb/src/include/gen/autoconfig_msvc.h" >"$work/include/gen/autoconfig.h"
# Windows' header names as Microsoft spells them, for MinGW's lower-case ones.
for h in Windows WinSock2 Winsock2 Ws2tcpip Wspiapi Security; do
  echo "#include <$(echo "$h" | tr '[:upper:]' '[:lower:]').h>" >"$work/include/$h.h"
done
# The start-up signal one of Debian's patches adds to the server's listener is POSIX only.
if ! grep -q 'QUELVANE: POSIX only' "$fb/src/remote/inet.cpp"; then
  perl -0pi -e 's/(\tchar \*parent_pid;\n\tif \(parent_pid = getenv\("FB_SIGNAL_PROCESS"\)\)\n\t\{\n\t\tkill\(atoi\(parent_pid\), SIGUSR1\);\n\t\})/#ifndef WIN_NT \/\/ QUELVANE: POSIX only\n$1\n#endif/' \
    "$fb/src/remote/inet.cpp"
  grep -q 'QUELVANE: POSIX only' "$fb/src/remote/inet.cpp" || { say "the listener's start-up signal was not found in inet.cpp"; exit 1; }
fi

# What Firebird's Windows build compiles into its client: the projects yvalve, remote and common.
sources=()
for project in yvalve remote common; do
  while IFS= read -r f; do sources+=("$f"); done < <(
    grep -o 'ClCompile Include="[^"]*"' "$fb/builds/win32/msvc12/$project.vcxproj" |
      sed -e 's/ClCompile Include="//' -e 's/"$//' -e 's|\\|/|g' -e 's|^\.\./\.\./\.\./||')
done
flags=(-DWIN32 -DNDEBUG -D_LIB -DSUPERSERVER -DMINGW -std=gnu++03 -O2 -mthreads -fno-strict-aliasing
       -fno-delete-null-pointer-checks -w -I"$work/include" -I"$fb/src/include" -I"$fb/src/include/gen"
       -I"$tommath")
say "compiling ${#sources[@]} sources with $jobs jobs"
compile() {
  local f=$1 obj
  obj=$work/obj/$(echo "$f" | tr '/' '_').o
  local path=$fb/$f extra=()
  case "$f" in
    gen/*) path=$work/$f ;;
    */CRC32C.cpp) extra=(-msse4) ;;
  esac
  "$cross-g++-posix" "${flags[@]}" "${extra[@]}" -c "$path" -o "$obj" 2>"$obj.log" ||
    { echo "failed: $f" >&2; head -20 "$obj.log" >&2; return 1; }
}
export -f compile
export work fb cross
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c "$(declare -p flags); compile {}" ||
  { say "compiling failed"; exit 1; }

# The version resource and the link, with Firebird's own export list; static, so that the DLL
# imports only Windows' own DLLs.
"$cross-windres" -I"$work/include" -I"$fb/src/include" -I"$fb/src/include/gen" \
  -DRC_TARGET_NAME=fbclient -DRC_TARGET_FILENAME=\\\"fbclient.dll\\\" \
  "$fb/src/jrd/version.rc" -O coff -o "$work/obj/version.res.o"
mkdir -p "$work/out"
"$cross-g++-posix" -shared -mthreads -static -static-libgcc -static-libstdc++ -o "$work/out/fbclient.dll" \
  "$work"/obj/*.o "$fb/builds/win32/defs/firebird.def" "$work/libtommath.a" \
  -lws2_32 -lmpr -ladvapi32 -luser32 -lshell32 -lsecur32 -lole32 -lversion -Wl,--enable-stdcall-fixup \
  >"$work/link.log" 2>&1 || { say "linking failed; the end of $work/link.log:"; tail -30 "$work/link.log" >&2; exit 1; }
"$cross-strip" "$work/out/fbclient.dll"

# What ships beside it: the licences, and zlib for wire compression.
cp "$fb/builds/install/misc/IDPLicense.txt" "$work/out/Firebird-IDPLicense.txt"
cp "$fb/builds/install/misc/IPLicense.txt" "$work/out/Firebird-IPLicense.txt"
cp "$tommath/LICENSE" "$work/out/libtommath-LICENSE.txt"
zlib=$(ls /usr/$cross/lib/zlib1.dll /usr/$cross/bin/zlib1.dll 2>/dev/null | head -1 || true)
if [ -n "$zlib" ]; then
  cp "$zlib" "$work/out/"
  cp /usr/share/doc/libz-mingw-w64/copyright "$work/out/zlib-copyright.txt" 2>/dev/null || true
fi
rm -rf "$out"
mv "$work/out" "$out"
touch "$out/.complete"
say "done in $(( $(date +%s) - started )) s: $out"
echo "$out"
