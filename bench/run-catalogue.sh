#!/usr/bin/env bash
# Runs the catalogue benchmark on the embedded engine and on a private Firebird server on
# loopback that this script starts and stops. Arguments go to the benchmark, e.g. --million.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
port=${QUELVANE_BENCH_PORT:-30735}
password=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
server_dir=$(mktemp -d)
trap 'bash "$root/scripts/fbserver.sh" stop "$server_dir" >/dev/null 2>&1 || true; rm -rf "$server_dir"' EXIT
cmake --build "$build" --target bench_catalogue > /dev/null
bash "$root/scripts/fbserver.sh" start "$server_dir" "$port" "$password"
ISC_USER=SYSDBA ISC_PASSWORD=$password "$build/bench/bench_catalogue" --server "127.0.0.1/$port" "$@"
