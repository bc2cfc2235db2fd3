#!/usr/bin/env bash
# Runs the fault benchmark: a private Firebird server on loopback (its own folder, port and
# password), faulted while the real kiosk window is scanned into, in a network namespace of its
# own so that packets can be dropped there. Prints a table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
cmake --build "$build" --target bench_faults > /dev/null
export QUELVANE_FBSERVER_SCRIPT=$root/scripts/fbserver.sh
export QUELVANE_BENCH_PORT=${QUELVANE_BENCH_PORT:-30736}
export ISC_USER=SYSDBA
export ISC_PASSWORD=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
exec "$root/tests/in-private-network.sh" "$build/bench/bench_faults" "$@"
