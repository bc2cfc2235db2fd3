#!/usr/bin/env bash
# The same codes looked up by the Windows kiosk under Wine and by the Linux kiosk, against the
# same Firebird server on loopback (the demo shop's database), through `quelvane --lookup -`:
# each code written, its answer awaited, the time between the two taken. Prints a table of the
# median and the 99th percentile per kind of code, and the ratio Wine / Linux.
#   bench/run-wine-lookup.sh [LOOKUPS]        (500 per kind by default)
# Needs the Linux build (build/) and the Windows build (build-windows/, scripts/windows-build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${QUELVANE_BUILD_DIR:-$root/build}
windows=${QUELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}
lookups=${1:-500}
[ -x "$linux/quelvane" ] && [ -f "$windows/quelvane.exe" ] || { echo "build both first (scripts/build.sh, scripts/windows-build.sh)" >&2; exit 1; }

work=$(mktemp -d)
port=${QUELVANE_BENCH_PORT:-30690}
export ISC_USER=SYSDBA ISC_PASSWORD=bench-sysdba QUELVANE_CODEPAGE=WIN1256
trap '"$root/scripts/fbserver.sh" stop "$work/server" >/dev/null 2>&1; "$root/scripts/wine-run.sh" --end-all >/dev/null 2>&1; rm -rf "$work"' EXIT
"$root/scripts/fbserver.sh" start "$work/server" "$port" "$ISC_PASSWORD" >/dev/null
"$linux/quelvane-demo-db" "$work/db" >/dev/null 2>&1
database="127.0.0.1/$port:$work/db/demo.fdb"
mkdir -p "$work/shop"
printf '%s\r\n%s\r\n' "$database" "$database" >"$work/shop/Ch.txt"
cd "$work/shop"
(cd "$work/shop" && "$linux/quelvane" --create-indexes >/dev/null)

QUELVANE_WINE_LOCALE=ar_DZ.UTF-8 python3 - "$lookups" "$linux/quelvane" "$root/scripts/wine-run.sh" "$windows/quelvane.exe" <<'PY'
import subprocess, sys, time

def ean13(stem):
    return stem + str((10 - sum(int(c) * (3 if i % 2 else 1) for i, c in enumerate(stem)) % 10) % 10)

kinds = [("own code", ean13("613000100001")), ("bundle code", ean13("613000900004")),
         ("extra barcode", ean13("301762042200")), ("unknown code", "6130009999999")]
lookups = int(sys.argv[1])

def measure(command):
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    def ask(code):
        start = time.perf_counter()
        p.stdin.write((code + "\n").encode())
        p.stdin.flush()
        line = p.stdout.readline()
        if not line:
            sys.exit("no answer from " + " ".join(command))
        return time.perf_counter() - start
    for _ in range(20):  # attach, prepare, warm the caches
        for _, code in kinds:
            ask(code)
    times = {kind: [] for kind, _ in kinds}
    for _ in range(lookups):
        for kind, code in kinds:
            times[kind].append(ask(code))
    p.stdin.close()
    p.wait(timeout=30)
    return times

def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] * 1000

linux = measure([sys.argv[2], "--lookup", "-"])
wine = measure([sys.argv[3], sys.argv[4], "--lookup", "-"])
print(f"{lookups} lookups of each kind, one at a time, the same server on loopback (ms)")
print(f"{'kind':<15} {'Linux p50':>10} {'Linux p99':>10} {'Wine p50':>10} {'Wine p99':>10} {'p50 ratio':>10}")
for kind, _ in kinds:
    l50, l99, w50, w99 = pct(linux[kind], .5), pct(linux[kind], .99), pct(wine[kind], .5), pct(wine[kind], .99)
    print(f"{kind:<15} {l50:>10.3f} {l99:>10.3f} {w50:>10.3f} {w99:>10.3f} {w50 / l50:>10.2f}")
PY
