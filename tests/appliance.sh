#!/usr/bin/env bash
# The kiosk installed as an appliance: its systemd user unit passes systemd's own check, and the
# session launcher (the autostart entry's command) starts the kiosk in its folder with the
# settings file handed to the kiosk (which reads it by systemd's rules) and never run, warns when
# that file is readable by others, and starts the kiosk again 3 s after it ends, however it ends,
# until the launcher itself is asked to stop.
#   appliance.sh UNIT_FILE SESSION_SCRIPT
set -euo pipefail
unit=${1:?unit file}
session=${2:?session script}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. The unit, as systemd reads it (a user manager needs a runtime folder of its own).
mkdir -m 700 "$work/runtime"
out=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify "$unit" 2>&1) || fail "systemd-analyze: $out"
[ -z "$out" ] || fail "systemd-analyze said: $out"
grep -q '^Restart=always$' "$unit" || fail "the unit does not start the kiosk again whatever its status"
grep -q '^RestartSec=3$' "$unit" || fail "the unit does not wait 3 s before starting the kiosk again"
# The kiosk reads the settings file itself: values put into its environment would override a set-up
# saved while it runs.
! grep -q '^EnvironmentFile=' "$unit" || fail "the unit puts the settings file into the environment"
grep -qE '^SuccessExitStatus=.*\b143\b' "$unit" || fail "a frozen kiosk stopped by systemd (status 143) would leave the unit failed"
grep -q '^WorkingDirectory=-%h/quelvane$' "$unit" || fail "the unit runs elsewhere than the kiosk's folder"
grep -q '^ExecStartPre=/bin/mkdir -p %h/quelvane$' "$unit" || fail "the unit does not make the kiosk's folder of a fresh account"

# 2. The launcher, with a stand-in kiosk that records how it was started: it dies the first time
# (status 3), is closed in order the second time (status 0, as a customer's Alt+F4 would), and the
# third time the launcher is asked to stop (the session's end) while the kiosk runs.
home=$work/home
mkdir -p "$home/quelvane" "$home/.config/quelvane" "$work/bin"
cat > "$work/bin/quelvane" <<'KIOSK'
#!/bin/sh
n=$(cat "$RUNS" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$RUNS"
{ echo "run $n in $(pwd) at $(date +%s.%N)"; echo "settings=[${QUELVANE_SETTINGS_FILE:-}]"; echo "password=[${ISC_PASSWORD:-}]"; } >> "$LOG"
[ "$n" -eq 1 ] && exit 3
[ "$n" -eq 2 ] && exit 0
trap 'echo "kiosk asked to end" >> "$LOG"; exit 0' TERM
kill -TERM "$PPID"
while :; do sleep 0.1; done
KIOSK
chmod +x "$work/bin/quelvane"
cat > "$home/.config/quelvane/quelvane.env" <<ENV
# comment
ISC_USER=SYSDBA
ISC_PASSWORD=s3cret with spaces \$(touch $work/ran)
QUELVANE_EDITOR_PIN=2468
ENV
chmod 644 "$home/.config/quelvane/quelvane.env"
export RUNS=$work/runs LOG=$work/log
HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" 2>"$work/err" >/dev/null &
LAUNCHER=$!

wait "$LAUNCHER" || fail "launcher: $(cat "$work/err")"
err=$(cat "$work/err")
[ "$(cat "$RUNS")" = 3 ] || fail "started $(cat "$RUNS") times, not three (again after it died and after it closed)"
grep -q "kiosk asked to end" "$LOG" || fail "the kiosk was left running when the launcher stopped"
grep -q "^run 1 in $home/quelvane at" "$LOG" || fail "not started in the kiosk's folder: $(cat "$LOG")"
grep -qF "settings=[$home/.config/quelvane/quelvane.env]" "$LOG" || fail "settings file not handed on: $(cat "$LOG")"
grep -qF "password=[]" "$LOG" || fail "the launcher read the settings itself: $(cat "$LOG")"
[ ! -e "$work/ran" ] || fail "the settings file was run as a script"
t1=$(sed -n 's/^run 1 .* at //p' "$LOG"); t2=$(sed -n 's/^run 2 .* at //p' "$LOG")
awk -v a="$t1" -v b="$t2" 'BEGIN { exit !(b - a >= 2.9) }' || fail "started again after $t1 -> $t2, not 3 s"
case $err in *"can be read by other users"*) ;; *) fail "no warning for a settings file others can read: $err" ;; esac
case $err in *"s3cret"*) fail "the password was shown" ;; esac

# A fresh account: the folder is made, and the kiosk started in it.
rm -rf "$home/quelvane" "$RUNS" "$LOG"
HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" --version >/dev/null 2>&1 || true
[ -d "$home/quelvane" ] || fail "the launcher did not make the kiosk's folder of a fresh account"
grep -q "^run 1 in $home/quelvane at" "$LOG" || fail "not started in the new folder: $(cat "$LOG")"

# With arguments: the kiosk's command once, in its folder, with its settings.
rm -f "$RUNS" "$LOG"
HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" --check 2>/dev/null && fail "a command's status not passed on"
[ "$(cat "$RUNS")" = 1 ] || fail "a command was run $(cat "$RUNS") times"
grep -qF "settings=[$home/.config/quelvane/quelvane.env]" "$LOG" || fail "a command without the settings"

# The session's X server gone (the kiosk finds no display: status 2), the kiosk no longer there
# (the package removed while the session runs: the shell's 127): the launcher ends instead of
# starting the kiosk every 3 s for ever.
for case in "2 0 the session has ended" "127 1 cannot be run"; do
  set -- $case
  status=$1 launcher=$2; shift 2
  rm -f "$RUNS"
  printf '#!/bin/sh\nn=$(cat "$RUNS" 2>/dev/null || echo 0); echo $((n + 1)) > "$RUNS"\nexit %s\n' "$status" > "$work/bin/quelvane"
  ended=0
  HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" timeout 20 sh "$session" 2>"$work/err" >/dev/null || ended=$?
  [ $ended -ne 124 ] || fail "the launcher went on after the kiosk's status $status: $(cat "$work/err")"
  [ $ended -eq "$launcher" ] || fail "the launcher ended with $ended after the kiosk's status $status"
  [ "$(cat "$RUNS")" = 1 ] || fail "started $(cat "$RUNS") times after the kiosk's status $status, not once"
  grep -q "$*" "$work/err" || fail "the launcher's end not said after the kiosk's status $status: $(cat "$work/err")"
done

# Readable by the user alone: no warning.
chmod 600 "$home/.config/quelvane/quelvane.env"
rm -f "$RUNS"
err=$(HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" 2>&1 >/dev/null) || true
case $err in *"can be read by other users"*) fail "warned about a private settings file" ;; esac
echo "appliance: unit and launcher as expected"
