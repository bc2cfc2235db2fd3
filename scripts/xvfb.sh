# shellcheck shell=bash
# Sourced by the scripts that run tests needing real windows.
#   start_xvfb [WIDTHxHEIGHT]
# starts a virtual X server of that size (1920x1080 unless told) on a free display number (Xvfb
# picks it), exports DISPLAY for it, and ends it with the script (a trap on EXIT). It fails when
# no display came within 5 s.
start_xvfb() {
  local size=${1:-1920x1080} display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  if [ "$DISPLAY" = : ]; then
    echo "no virtual X server: Xvfb gave no display number within 5 s" >&2
    return 1
  fi
  export DISPLAY
}
