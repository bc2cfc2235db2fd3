#!/usr/bin/env bash
# The kiosk installed as an appliance: its systemd user unit passes systemd's own check, and the
# session launcher (the autostart entry's command) starts the kiosk in its folder with the
# settings file read as data, warns when that file is readable by others, and starts the kiosk
# again when it dies but not when it was closed in order.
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
grep -q '^Restart=on-failure$' "$unit" || fail "the unit does not restart the kiosk when it dies"
grep -q '^EnvironmentFile=%h/.config/quelvane/quelvane.env$' "$unit" || fail "the unit reads no settings file"
grep -q '^WorkingDirectory=%h/quelvane$' "$unit" || fail "the unit runs elsewhere than the kiosk's folder"

# 2. The launcher, with a stand-in kiosk that records how it was started: it dies the first time
# (status 3) and is closed in order the second time.
home=$work/home
mkdir -p "$home/quelvane" "$home/.config/quelvane" "$work/bin"
cat > "$work/bin/quelvane" <<'KIOSK'
#!/bin/sh
n=$(cat "$RUNS" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$RUNS"
{ echo "run $n in $(pwd)"; echo "password=[$ISC_PASSWORD]"; echo "pin=[$QUELVANE_EDITOR_PIN]"; } >> "$LOG"
[ "$n" -eq 1 ] && exit 3
exit 0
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
err=$(HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" 2>&1 >/dev/null) || fail "launcher: $err"
[ "$(cat "$RUNS")" = 2 ] || fail "started $(cat "$RUNS") times, not twice (again after it died, not after it closed)"
grep -q "^run 1 in $home/quelvane\$" "$LOG" || fail "not started in the kiosk's folder: $(cat "$LOG")"
grep -qF "password=[s3cret with spaces \$(touch $work/ran)]" "$LOG" || fail "settings not read as they stand: $(cat "$LOG")"
grep -q "^pin=\[2468\]\$" "$LOG" || fail "settings not passed on"
[ ! -e "$work/ran" ] || fail "the settings file was run as a script"
case $err in *"can be read by other users"*) ;; *) fail "no warning for a settings file others can read: $err" ;; esac
case $err in *"s3cret"*) fail "the password was shown" ;; esac

# With arguments: the kiosk's command once, in its folder, with its settings.
rm -f "$RUNS" "$LOG"
HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" --check 2>/dev/null && fail "a command's status not passed on"
[ "$(cat "$RUNS")" = 1 ] || fail "a command was run $(cat "$RUNS") times"
grep -q "^pin=\[2468\]\$" "$LOG" || fail "a command without the settings"

# Readable by the user alone: no warning.
chmod 600 "$home/.config/quelvane/quelvane.env"
rm -f "$RUNS"
err=$(HOME=$home XDG_CONFIG_HOME= PATH="$work/bin:$PATH" sh "$session" 2>&1 >/dev/null) || true
case $err in *"can be read by other users"*) fail "warned about a private settings file" ;; esac
echo "appliance: unit and launcher as expected"
