#!/usr/bin/env bash
# Runs the endpoint benchmark: a private Firebird server on loopback (its own folder, port and
# password), the real kiosk window scanned into while the monitoring endpoint is attacked from
# loopback, with the descriptor limit a desktop session or a systemd service gives (1024; the kiosk
# raises its soft limit itself, as at its start). Prints a table.
#   run-endpoint.sh [--interval SECONDS] [--scrapes N] [--only N,N...]
# Each attack lasts N honest scrapes (10) at the interval (15 s, as Prometheus scrapes): about
# 25 minutes for all of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
cmake --build "$build" --target bench_endpoint > /dev/null
export QUELVANE_FBSERVER_SCRIPT=$root/scripts/fbserver.sh
export QUELVANE_BENCH_PORT=${QUELVANE_BENCH_PORT:-30737}
export ISC_USER=SYSDBA
export ISC_PASSWORD=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
ulimit -Sn 1024
exec "$build/bench/bench_endpoint" "$@" 2> >(grep -v -E '^(QWARN|QStandardPaths)' >&2)
