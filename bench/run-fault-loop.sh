#!/usr/bin/env bash
# Runs the fault tests (tst_faults, and its cases in a network namespace of their own) many times
# in a row while other work keeps both cores busy, and prints a table: each run's time and
# result. A run that hangs at its end, or fails now and then, shows here and not in one CI run.
#   bench/run-fault-loop.sh [RUNS] [LOAD_JOBS]     (30 and 2 by default)
# The whole output of every run that failed or hung is kept in QUELVANE_LOOP_LOGS (default: a new
# folder under /tmp, named at the end).
# Its servers use ports of their own, so the suite may run beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELVANE_BUILD_DIR:-$root/build}
runs=${1:-30}
load_jobs=${2:-2}
cmake --build "$build" --target tst_faults quelvane > /dev/null

# A copy of what runs, so that a rebuild meanwhile changes nothing under it.
copy=$(mktemp -d)
mkdir -p "$copy/tests"
cp "$build/quelvane" "$copy/"
cp "$build/tests/tst_faults" "$copy/tests/"

logs=${QUELVANE_LOOP_LOGS:-$(mktemp -d /tmp/fault-loop.XXXXXX)}
mkdir -p "$logs"
port=${QUELVANE_LOOP_PORT:-31535}
password=loop-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
load=()
cleanup() {
  # The busy loop and the sha256sum under it, which reads /dev/zero for ever.
  for pid in "${load[@]}"; do
    children=$(pgrep -P "$pid" || true)
    kill "$pid" 2>/dev/null || true
    [ -z "$children" ] || kill $children 2>/dev/null || true
  done
  "$root/scripts/fbserver.sh" stop "$copy/fbserver" > /dev/null 2>&1 || true
  rm -rf "$copy"
}
trap cleanup EXIT
"$root/scripts/fbserver.sh" start "$copy/fbserver" "$port" "$password" > /dev/null

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 ISC_USER=SYSDBA ISC_PASSWORD=$password
export QUELVANE_TEST_SERVER=127.0.0.1/$port QUELVANE_TEST_SPARE_PORT=$((port + 12))
export QUELVANE_BINARY_DIR=$copy QUELVANE_SOURCE_DIR=$root XDG_STATE_HOME=$copy/state
export QUELVANE_FBSERVER_SCRIPT=$root/scripts/fbserver.sh

# The other work: busy loops, one a core.
for _ in $(seq "$load_jobs"); do
  (while :; do sha256sum /dev/zero > /dev/null 2>&1 || true; done) &
  load+=($!)
done

printf '%-4s  %-14s  %8s  %s\n' run program seconds result
failed=0
longest=0
for run in $(seq "$runs"); do
  for program in tst_faults tst_faults_net; do
    start=$(date +%s%N)
    if [ "$program" = tst_faults ]; then
      cmd=(env QUELVANE_TEST_FAULT_PORT=$((port + 13)) timeout -k 10 600 "$copy/tests/tst_faults")
    else
      cmd=(env QUELVANE_TEST_FAULT_PORT=$((port + 14)) timeout -k 10 600 "$root/tests/in-private-network.sh" "$copy/tests/tst_faults"
           silentNetworkIsBounded endsAtOnceDuringASilentConnect
           "technicianCommandsEndPromptly:silent network: --lookup CODE" "technicianCommandsEndPromptly:silent network: --check")
    fi
    status=0
    "${cmd[@]}" > "$copy/last.log" 2>&1 || status=$?
    seconds=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    result=passed
    if [ "$status" -eq 124 ]; then result="hung (killed at 600 s)"; elif [ "$status" -ne 0 ]; then result="failed ($status)"; fi
    if [ "$result" != passed ]; then
      failed=$((failed + 1))
      cp "$copy/last.log" "$logs/run-$run-$program.log"
      grep -E '^FAIL!|Loc:' "$copy/last.log" | head -6 | sed 's/^/      /'
    fi
    longest=$(awk -v a="$seconds" -v b="$longest" 'BEGIN { print (a > b ? a : b) }')
    printf '%-4s  %-14s  %8.1f  %s\n' "$run" "$program" "$seconds" "$result"
  done
done
echo "runs: $runs of each, failures: $failed, longest: ${longest} s, other work: $load_jobs busy jobs"
[ "$failed" -eq 0 ] || echo "the logs of the runs that failed: $logs"
