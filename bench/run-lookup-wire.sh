#!/usr/bin/env bash
# What one lookup of `quelvane --lookup -` sends to a private Firebird server on loopback and what
# it receives, counted with strace: the sendto and recvfrom calls and the bytes received per code,
# for a found lot without blobs, a found lot with a 28 KB PHOTO and a 28 KB FULL_DESIGNATION, and a
# code no lot carries. Each figure is the difference between 1 and 11 lookups of the code, over 10.
#   run-lookup-wire.sh [PORT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
port=${1:-${QUELVANE_BENCH_PORT:-30736}}
password=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
"$root/scripts/need-packages.sh" run-lookup-wire strace
work=$(mktemp -d)
trap 'bash "$root/scripts/fbserver.sh" stop "$work/server" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cmake --build "$build" --target quelvane quelvane-demo-db > /dev/null
bash "$root/scripts/fbserver.sh" start "$work/server" "$port" "$password"
"$build/quelvane-demo-db" "$work/shop" > /dev/null 2>&1
database="127.0.0.1/$port:$work/shop/demo.fdb"
isql-fb -q -user SYSDBA -password "$password" "$database" > /dev/null <<'SQL'
update ARTICL_LOTS set PHOTO = null, FULL_DESIGNATION = null where CODE_BARRE = '6130001000014';
insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL, PROMOTION, ETAT_LOTS, PHOTO,
                         FULL_DESIGNATION)
  values (9001, 9001, '6139999000001', 'Photo lot', 77.5, 'False', 'Actif',
          cast(lpad('', 28672, 'P') as blob sub_type 0), cast(lpad('', 28672, 'F') as blob sub_type text));
commit;
SQL
printf '%s\n%s\n' "$database" "$database" > "$work/Ch.txt"

counted() { # code lookups -> "sendto recvfrom bytes"
  local trace="$work/trace"
  (cd "$work" && for _ in $(seq "$2"); do echo "$1"; done | ISC_USER=SYSDBA ISC_PASSWORD=$password \
    strace -f -qq -e trace=sendto,recvfrom -o "$trace" "$build/quelvane" --lookup - > /dev/null 2>&1) || true
  awk '/sendto\(/ { s++ } /recvfrom\(/ { r++; if (match($0, /= [0-9]+$/)) b += substr($0, RSTART + 2) }
       END { printf "%d %d %d\n", s, r, b }' "$trace"
}

echo "| lot | code | sendto | recvfrom | bytes received |"
echo "|---|---|---|---|---|"
for row in "found, PHOTO and FULL_DESIGNATION empty:6130001000014" \
           "found, a 28 KB PHOTO and a 28 KB FULL_DESIGNATION:6139999000001" \
           "unknown code (statements A and B):1234"; do
  what=${row%%:*}
  code=${row##*:}
  read -r s1 r1 b1 < <(counted "$code" 1)
  read -r s2 r2 b2 < <(counted "$code" 11)
  echo "| $what | $code | $(( (s2 - s1) / 10 )) | $(( (r2 - r1) / 10 )) | $(( (b2 - b1) / 10 )) |"
done
