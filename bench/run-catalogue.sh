#!/usr/bin/env bash
# Runs the catalogue benchmark on the embedded engine and on a private Firebird server on
# loopback that this script starts and stops. Arguments go to the benchmark, e.g. --million.
#
#   run-catalogue.sh --links [--lots N] [--runs N] [--busy-runs N] [--cores A,B] [--busy-jobs N]
#
# The lookups over a shop's network instead: a catalogue of N lots (10 000) a fifth of which carry
# a photo of 20-60 KB, on a private server in a network namespace of its own, and the three stacks
# (ours, Qt's QIBASE driver, the bare client API) in another, across a link of vde_switch and
# wirefilter between the two (Debian's vde-switch and vde-wirefilter) whose round trip is about
# 2 ms, then about 5 ms, and across the server namespace's own loopback. Only loopback addresses
# (127.77.0.1 and 127.77.0.2 on the link's two taps) in namespaces the script makes and removes.
# Everything runs on two cores (A,B: the last two by default), as on a 2-core kiosk; then all of
# it again with those cores kept busy by BUSY_JOBS (6) endless loops at normal priority.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
port=${QUELVANE_BENCH_PORT:-30735}
password=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')

if [ "${1:-}" != "--links" ]; then
  server_dir=$(mktemp -d)
  trap 'bash "$root/scripts/fbserver.sh" stop "$server_dir" >/dev/null 2>&1 || true; rm -rf "$server_dir"' EXIT
  cmake --build "$build" --target bench_catalogue > /dev/null
  bash "$root/scripts/fbserver.sh" start "$server_dir" "$port" "$password"
  ISC_USER=SYSDBA ISC_PASSWORD=$password "$build/bench/bench_catalogue" --server "127.0.0.1/$port" "$@"
  exit 0
fi
shift

lots=10000
runs=300
busy_runs=100
busy_jobs=6
cores="$(( $(nproc) - 2 )),$(( $(nproc) - 1 ))"
while [ $# -gt 0 ]; do
  case "$1" in
    --lots) lots=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --busy-runs) busy_runs=$2; shift 2 ;;
    --busy-jobs) busy_jobs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "run-catalogue.sh --links: unknown argument $1" >&2; exit 2 ;;
  esac
done

"$root/scripts/need-packages.sh" run-catalogue vde-switch vde-wirefilter iproute2 util-linux
cmake --build "$build" --target bench_catalogue > /dev/null

work=$(mktemp -d)
client=qvbench-$$-client
server=qvbench-$$-server
client_address=127.77.0.1
server_address=127.77.0.2
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_link
  [ -f "$work/switch.pid" ] && kill "$(cat "$work/switch.pid")" 2>/dev/null || true
  bash "$root/scripts/fbserver.sh" stop "$work/server" >/dev/null 2>&1 || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Each namespace keeps 127.0.0.1 on its loopback, but not the rest of 127.0.0.0/8, which goes
# over the tap (route_localnet lets loopback addresses cross it).
for ns in "$client" "$server"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" addr del 127.0.0.1/8 dev lo
  ip -n "$ns" addr add 127.0.0.1/32 dev lo
  ip netns exec "$ns" sysctl -qw net.ipv4.conf.all.route_localnet=1
done
ip -n "$client" tuntap add dev qvtapA mode tap
ip -n "$server" tuntap add dev qvtapB mode tap
ip netns exec "$client" sysctl -qw net.ipv4.conf.qvtapA.route_localnet=1
ip netns exec "$server" sysctl -qw net.ipv4.conf.qvtapB.route_localnet=1
ip -n "$client" addr add "$client_address/24" dev qvtapA
ip -n "$server" addr add "$server_address/24" dev qvtapB
ip -n "$client" link set qvtapA up
ip -n "$server" link set qvtapB up
# Static neighbours: no ARP on the way of a lookup.
mac_a=$(ip -n "$client" -o link show qvtapA | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)
mac_b=$(ip -n "$server" -o link show qvtapB | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)
ip -n "$client" neigh replace "$server_address" lladdr "$mac_b" dev qvtapA nud permanent
ip -n "$server" neigh replace "$client_address" lladdr "$mac_a" dev qvtapB nud permanent

on_cores() { taskset -c "$cores" "$@"; }

# The client's end: a hub on tap A; the link: wirefilter between the hub and tap B, delaying each
# direction (1 ms and 1 ms: a round trip of about 2.3 ms; 3 ms and 2 ms: about 5.3 ms).
ip netns exec "$client" taskset -c "$cores" vde_switch --daemon --hub --tap qvtapA --sock "$work/switch" \
  --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
for _ in $(seq 50); do [ -S "$work/switch/ctl" ] && break; sleep 0.1; done
stop_link() {
  if [ -f "$work/link.pid" ]; then
    kill -- "-$(cat "$work/link.pid")" 2>/dev/null || true
    rm -f "$work/link.pid"
  fi
}
start_link() { # wirefilter's delays: whole milliseconds each way, plus about 0.3 ms of its own
  stop_link
  ip netns exec "$server" taskset -c "$cores" setsid sh -c 'pid=$1 sw=$2; shift 2; echo $$ > "$pid"; sleep infinity | exec wirefilter -v "$sw:tap://qvtapB" "$@"' \
    sh "$work/link.pid" "$work/switch" "$@" </dev/null >"$work/link.log" 2>&1 &
  for _ in $(seq 50); do [ -f "$work/link.pid" ] && break; sleep 0.1; done
  sleep 0.5
}

ip netns exec "$server" taskset -c "$cores" env FBSERVER_ADDRESS="$server_address" \
  bash "$root/scripts/fbserver.sh" start "$work/server" "$port" "$password"
echo "catalogue: $(ISC_USER=SYSDBA ISC_PASSWORD=$password "$build/bench/bench_catalogue" --create "$work/catalogue.fdb" \
  --sizes "$lots" --photos --indexes)"

bench() { # namespace label runs
  ip netns exec "$1" taskset -c "$cores" env ISC_USER=SYSDBA ISC_PASSWORD="$password" \
    "$build/bench/bench_catalogue" --catalogue "$work/catalogue.fdb" --sizes "$lots" --photos \
    --server "$server_address/$port" --runs "$3" --label "$2"
}

table() { # runs, label suffix
  echo
  echo "| link (round trip)          | lookup        | ours p50 / p99    | QIBASE p50 / p99  | bare p50 / p99    | ours/QIBASE | ours/bare | requests ours / QIBASE / bare | KiB from the server, same |"
  echo "|---|---|---|---|---|---|---|---|---|"
  bench "$server" "loopback$2" "$1"
  start_link -d 1
  bench "$client" "2 ms link$2" "$1"
  start_link -d LR3 -d RL2
  bench "$client" "5 ms link$2" "$1"
  stop_link
}

echo
echo "Lookups in ms, $lots lots, indexed, on cores $cores of $(nproc) ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(date -u '+%Y-%m-%d %H:%M UTC')"
table "$runs" ""

for _ in $(seq "$busy_jobs"); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy+=($!)
done
echo
echo "The same with cores $cores kept busy by $busy_jobs endless loops at normal priority:"
table "$busy_runs" ", busy"
