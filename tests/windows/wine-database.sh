#!/usr/bin/env bash
# The Windows kiosk's whole database path under Wine, as a shop's Arabic Windows runs it (code
# page 1256), against a Linux Firebird server on loopback through the Firebird client built for
# Windows: the technician's commands (--check, --lookup -, --create-indexes) answer as the Linux
# kiosk does; the code page is taken in each way a technician writes it; the window shows a
# price with its Arabic designation readable under the price box and the "not registered"
# line; the end of the session ends a kiosk whose lookup hangs.
#   wine-database.sh QUELVANE.EXE LINUX-BUILD-DIRECTORY
# Screenshots go to QUELVANE_SCREENSHOT_DIR when it is set.
set -uo pipefail
exe=$(realpath "$1")
linux=$(realpath "$2")
for program in quelvane quelvane-demo-db; do
  [ -x "$linux/$program" ] || { echo "SKIP: no Linux $program in $linux (the Linux build comes first)"; exit 0; }
done
[ -f "$(dirname "$exe")/fbclient.dll" ] || { echo "FAIL: no fbclient.dll beside $exe"; exit 1; }

source "$(dirname "$0")/wine-desktop.sh"
port=${QUELVANE_WINE_DATABASE_PORT:-30670}
export ISC_USER=SYSDBA ISC_PASSWORD=wine-test-sysdba
before_cleanup() {
  "$root/scripts/fbserver.sh" resume "$work/server" >/dev/null 2>&1
  run --end-all >/dev/null 2>&1
  "$root/scripts/fbserver.sh" stop "$work/server" >/dev/null 2>&1
}
export QUELVANE_WINE_LOCALE=ar_DZ.UTF-8 # an Algerian Windows: ANSI code page 1256

# The shop's database: the demo shop (made by the Linux tool on the embedded engine), one lot
# blocked, served by a Firebird server of this test's own.
FBSERVER_OWNER=$$ "$root/scripts/fbserver.sh" start "$work/server" "$port" "$ISC_PASSWORD" >/dev/null ||
  { echo "FAIL: the test server did not start"; exit 1; }
QUELVANE_CODEPAGE=WIN1256 "$linux/quelvane-demo-db" "$work/db" >/dev/null 2>&1 ||
  { echo "FAIL: the demo database was not made"; exit 1; }
database="127.0.0.1/$port:$work/db/demo.fdb"
echo "update ARTICL_LOTS set ETAT_LOTS = 'Bloque' where CLE_LOTS_AUTO = 19; commit;" |
  isql-fb -q -u SYSDBA -p "$ISC_PASSWORD" "$database" >/dev/null
mkdir -p "$work/shop"
cd "$work/shop"
printf '%s\r\n%s\r\n' "$database" "$database" >Ch.txt

ean13() { # the code with its check digit
  python3 -c "import sys; s=sys.argv[1]; print(s + str((10 - sum(int(c) * (3 if i % 2 else 1) for i, c in enumerate(s)) % 10) % 10))" "$1"
}
own=$(ean13 613000100001)        # an Arabic designation
bundle=$(ean13 613000900004)     # a bundle's code
promotion=$(ean13 613000100007)  # a promotion
extra=$(ean13 301762042200)      # a lot found through its extra barcode
blocked=$(ean13 613000100019)    # the lot blocked above
unknown=6130009999999
codes=("$own" "$bundle" "$promotion" "$extra" "$blocked" "$unknown" "  $own  " "$(ean13 613000100017)")

# --- The technician's commands, side by side with the Linux kiosk's on the same server.
out=$(run "$exe" --check 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$out" | sed 's/^/  | /'
expect "--check passes (status $status)" [ "$status" -eq 0 ]
printf '%s\n' "${codes[@]}" >"$work/codes"
windows=$(run "$exe" --lookup - <"$work/codes" 2>&1 | tr -d '\r')
linux_said=$(QUELVANE_CODEPAGE=WIN1256 "$linux/quelvane" --lookup - <"$work/codes" 2>&1)
echo "$windows" | sed 's/^/  windows | /'
expect "--lookup - answers as the Linux kiosk does" [ "$windows" = "$linux_said" ]
[ "$windows" = "$linux_said" ] || diff <(echo "$linux_said") <(echo "$windows") | sed 's/^/  /'
line() { sed -n "$1p" <<<"$windows"; }
expect "a lot's own code, its Arabic designation: '$(line 1)'" [ "$(line 1)" = $'110.00\tحليب كامل الدسم 1 لتر' ]
expect "a bundle's code: '$(line 2)'" [ "$(line 2)" = $'1400.00\tHuile de tournesol 1 L' ]
expect "a promotion: '$(line 3)'" [ "$(line 3)" = $'280.00\tقهوة مطحونة 250 غ' ]
expect "an extra barcode: '$(line 4)'" [ "$(line 4)" = $'420.00\tPâte à tartiner 400 g' ]
expect "a blocked lot: '$(line 5)'" [ "$(line 5)" = 'هذه المادة غير مسجلة' ]
expect "an unknown code: '$(line 6)'" [ "$(line 6)" = 'هذه المادة غير مسجلة' ]
for page in 1256 CP1256 WIN1256 windows-1256; do
  said=$(QUELVANE_CODEPAGE=$page run "$exe" --lookup "$own" 2>&1 | tr -d '\r')
  expect "the code page written $page: '$said'" [ "$said" = $'110.00\tحليب كامل الدسم 1 لتر' ]
done
out=$(run "$exe" --create-indexes 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$out" | sed 's/^/  | /'
expect "--create-indexes (status $status)" [ "$status" -eq 0 ]
out=$(run "$exe" --advise-indexes 2>&1 | tr -d '\r')
expect "none left to advise afterwards" bash -c "! grep -qi 'create index' <<<'$out'"

# --- The window: a price with its designation readable under the box, then "not registered".
# What the window shows, from a picture grab-x.py saved: the box of the price's yellow digits,
# and under the price box (its rounded frame ends 12 px below the digits' box at most) the white
# of a designation and the pink of "not registered": "YELLOW-TOP YELLOW-BOTTOM WHITE WHITE-TOP PINK".
shown() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", data[16:24])
pos, idat = 8, b""
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + size]
    pos += 12 + size
raw = zlib.decompress(idat)
def pixel(x, y):
    i = y * (1 + 3 * width) + 1 + 3 * x
    return raw[i], raw[i + 1], raw[i + 2]
yellow = [y for y in range(0, height - 120) for x in range(0, width, 3) if (lambda p: p[0] > 200 and p[1] > 200 and p[2] < 80)(pixel(x, y))]
if not yellow:
    print(-1, -1, 0, -1, 0); sys.exit()
top, bottom = min(yellow), max(yellow)
# The result panel's dark blue under the digits, down to the footer.
below = range(bottom + 30, height - 120)
white = [y for y in below for x in range(0, width, 2) if min(pixel(x, y)) > 200]
pink = sum(1 for y in below for x in range(0, width, 2) if (lambda p: p[0] > 200 and 90 < p[1] < 170 and 90 < p[2] < 170)(pixel(x, y)))
print(top, bottom, len(white), min(white) - bottom if white else -1, pink)
PY
}
# Scans a code and saves the window once its price shows (a tick may clear a result first).
scan_and_grab() { # CODE PICTURE
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" >/dev/null 2>&1
    xdotool type --delay 15 "$1"
    xdotool key Return
    for _ in $(seq 10); do # the first lookup attaches and prepares: seconds on a busy machine
      sleep 0.5
      python3 "$root/tests/windows/grab-x.py" "$2" "$window" >/dev/null
      read -r yellow_top _ _ _ _ < <(shown "$2")
      [ "$yellow_top" -ge 0 ] && return 0
    done
  done
  return 1
}
# The kiosk's state folder (its log, the codes not registered) as Windows names it in this prefix.
local_app_data=$(run cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
state=$(run winepath -u "$local_app_data\\Quelvane" 2>/dev/null | tr -d '\r')
rm -f "$state/unknown-codes.csv"
metrics_port=$((port + 1))
QUELVANE_METRICS_LISTEN=127.0.0.1:$metrics_port QUELVANE_METRICS_TOKEN=wine-token QUELVANE_SCREENSHOT_DIR= \
  run "$exe" >/dev/null 2>&1 &
kiosk=$!
# The monitoring endpoint, asked from Linux as Prometheus asks it.
scrape() { # PATH [TOKEN]: prints the status, then the body
  python3 - "http://127.0.0.1:$metrics_port$1" "${2:-}" <<'PY'
import sys, urllib.request, urllib.error
request = urllib.request.Request(sys.argv[1])
if sys.argv[2]:
    request.add_header("Authorization", "Bearer " + sys.argv[2])
try:
    with urllib.request.urlopen(request, timeout=3) as answer:
        print(answer.status); print(answer.read().decode())
except urllib.error.HTTPError as e:
    print(e.code)
except Exception as e:
    print(0, e)
PY
}
window=$(window_named 30 '^ORVANTE$')
expect "the kiosk's window is on screen" [ -n "$window" ]
sleep 3 # past the splash and the first banners
expect "a scan shows its price" scan_and_grab "$own" "$shots/wine-kiosk-price.png"
read -r yellow_top yellow_bottom white white_gap _ < <(shown "$shots/wine-kiosk-price.png")
echo "  the price's digits: rows $yellow_top..$yellow_bottom; under the price box: $white white pixels, from $white_gap rows below the digits"
expect "the Arabic designation is drawn whole under the price box" [ "$white" -gt 1500 -a "$white_gap" -gt 20 ]
expect "\"not registered\" shows under the box" scan_and_grab "$unknown" "$shots/wine-kiosk-not-registered.png"
read -r _ _ _ _ pink < <(shown "$shots/wine-kiosk-not-registered.png")
expect "the \"not registered\" line is shown ($pink pixels of its colour)" [ "$pink" -gt 500 ]

# --- The Windows kiosk's monitoring endpoint, scraped from Linux.
metrics=$(scrape /metrics wine-token)
echo "$metrics" | grep -E '^(quelvane_scans_total|quelvane_database_up|process_resident)' | sed 's/^/  metrics | /'
expect "/metrics answers with the token" [ "$(head -1 <<<"$metrics")" = 200 ]
expect "/metrics counts the priced scan" grep -qE '^quelvane_scans_total\{outcome="priced"\} [1-9]' <<<"$metrics"
expect "/metrics counts the unregistered scan" grep -qE '^quelvane_scans_total\{outcome="not_registered"\} [1-9]' <<<"$metrics"
expect "/metrics says both connections are up" [ "$(grep -c '^quelvane_database_up{connection="[12]"} 1$' <<<"$metrics")" -eq 2 ]
if command -v promtool >/dev/null; then
  tail -n +2 <<<"$metrics" >"$work/metrics.txt"
  expect "promtool finds the Windows kiosk's metrics clean" bash -c "promtool check metrics <'$work/metrics.txt'"
fi
expect "/metrics without the token: 401" [ "$(scrape /metrics | head -1)" = 401 ]
# A code of digits is written behind a tab (a spreadsheet keeps it as text).
expect "/unknown-codes.csv lists the unknown code" grep -qE "^"$'\t'"?$unknown,1," <<<"$(scrape /unknown-codes.csv wine-token | tr -d '\r')"

# --- The end of the session while a lookup hangs: the kiosk ends within 2 s of being asked, with
# room for a busy machine as on Linux (its
# log says when the request reached it; Wine's own tool takes a while to start on a busy machine).
log=$state/quelvane.log
"$root/scripts/fbserver.sh" pause "$work/server"
xdotool windowfocus --sync "$window" >/dev/null 2>&1
xdotool type --delay 15 "$own"
xdotool key Return
sleep 1
status=$(scrape /status wine-token | head -1)
expect "the endpoint answers while the lookup hangs (status $status)" [ "$status" = 200 ]
asked_before=$(grep -c 'asked to end' "$log" 2>/dev/null)
run wineboot --end-session >/dev/null 2>&1 &
asked=
for _ in $(seq 400); do
  [ -z "$asked" ] && [ "$(grep -c 'asked to end' "$log" 2>/dev/null)" -gt "${asked_before:-0}" ] && asked=$(date +%s%N)
  kill -0 "$kiosk" 2>/dev/null || break
  sleep 0.05
done
ended=$(date +%s%N)
"$root/scripts/fbserver.sh" resume "$work/server"
took=$(( (ended - ${asked:-$ended}) / 1000000 ))
failed_before=$failures
expect "the end of the session during a hung lookup ended the kiosk ${took} ms after it was asked" \
  bash -c "! kill -0 $kiosk 2>/dev/null && [ -n '$asked' ] && [ $took -lt 2500 ]"
[ "$failures" -gt "$failed_before" ] && tail -n 12 "$log" | sed 's/^/  log | /'

wait "$kiosk" 2>/dev/null

[ -n "${QUELVANE_SCREENSHOT_DIR:-}" ] && echo "screenshots in $shots"
echo "$failures failed"
[ "$failures" -eq 0 ]
