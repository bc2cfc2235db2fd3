#!/usr/bin/env bash
# The test server's script as a Windows test program under Wine starts it: Wine starts a Linux
# program without waiting for it or passing its status back, so this one writes its status into
# a file the test program waits for.
#   server-control.sh STATUS-FILE COMMAND DIR [PORT PASSWORD]     (the commands of fbserver.sh)
status_file=$1
shift
status=0
"$(cd "$(dirname "$0")/../.." && pwd)/scripts/fbserver.sh" "$@" >>"$(dirname "$status_file")/server-control.log" 2>&1 || status=$?
echo "$status" > "$status_file.tmp"
mv "$status_file.tmp" "$status_file"
