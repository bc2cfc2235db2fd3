#!/usr/bin/env bash
# Runs one Windows test program under Wine and prints its Qt Test report: the report is written
# to a file (under Wine a console program's standard output does not always reach a pipe).
#   wine-qtest.sh TEST.exe [TEST FUNCTIONS...]
root=$(cd "$(dirname "$0")/../.." && pwd)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$root/scripts/wine-run.sh" "$@" -o "$report,txt" >/dev/null 2>&1
status=$?
cat "$report"
exit $status
