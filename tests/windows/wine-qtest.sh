#!/usr/bin/env bash
# Runs one Windows test program under Wine and prints its Qt Test report: the report is written
# to a file (under Wine a console program's standard output does not always reach a pipe).
#   wine-qtest.sh TEST.exe [TEST FUNCTIONS...]
root=$(cd "$(dirname "$0")/../.." && pwd)
report=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$report" "$errors"' EXIT
"$root/scripts/wine-run.sh" "$@" -o "$report,txt" >/dev/null 2>"$errors"
status=$?
# The private servers a test started and could not stop (it died first) go with it: a Windows
# program cannot leave a Linux process a watcher of its own.
if [ -n "${QUELVANE_TEST_TEMP:-}" ]; then
  for pid_file in "$QUELVANE_TEST_TEMP"/*/server.pid; do
    [ -f "$pid_file" ] && "$root/scripts/fbserver.sh" stop "$(dirname "$pid_file")" >/dev/null 2>&1
  done
fi
cat "$report"
# Wine's own chatter stays out; what the test program said of an exception that ended it does not.
grep -a 'the exception that ended the run' "$errors" | tr -d '\r' || true
exit $status
