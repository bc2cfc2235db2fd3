#!/usr/bin/env bash
# A private Firebird server on loopback for the tests: its own configuration, security database
# (with the SYSDBA password given here), lock directory and port, so it never touches the
# machine's own Firebird set-up.
#   fbserver.sh start   DIR PORT PASSWORD
#   fbserver.sh stop    DIR
#   fbserver.sh restart DIR PORT PASSWORD
#   fbserver.sh kill    DIR     (SIGKILL, as a crash or a power cut)
#   fbserver.sh pause   DIR     (SIGSTOP: takes connections, answers nothing)
#   fbserver.sh resume  DIR     (SIGCONT)
# With FBSERVER_ADDRESS set, it listens there instead of 127.0.0.1 (a loopback address of a
# network namespace's own, beyond a link of some delay). With FBSERVER_OWNER set to a process id, the server is killed when that process is gone (a
# test that died before it could stop its server, a paused one included).
set -euo pipefail

cmd=${1:?start, stop, restart, kill, pause or resume}
dir=${2:?directory}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

address=${FBSERVER_ADDRESS:-127.0.0.1}
server_bin=/usr/sbin/firebird
fb_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -x "$server_bin" ] || { echo "fbserver: $server_bin missing (run scripts/setup.sh)" >&2; exit 1; }

stop() {
  if [ -f "$dir/server.pid" ]; then
    local pid; pid=$(cat "$dir/server.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/server.pid"
  fi
}

start() {
  local port=${1:?port} password=${2:?password}
  stop
  # A server left by another run on the port would answer in this one's stead.
  if (echo > "/dev/tcp/$address/$port") 2>/dev/null; then
    echo "fbserver: port $port is taken by another process: $(ss -ltnpH "sport = :$port" 2>/dev/null | grep -o 'users:.*')" >&2
    exit 1
  fi
  mkdir -p "$dir/lock"
  cat > "$dir/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = $address
SecurityDatabase = $dir/security3.fdb
ServerMode = Super
CONF
  cp "$fb_root/plugins.conf" "$dir/plugins.conf"
  : > "$dir/databases.conf"
  ln -sf "$fb_root/firebird.msg" "$dir/firebird.msg"
  export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock"
  if [ ! -f "$dir/security3.fdb" ]; then
    # Embedded access to the new security database sets the SYSDBA password.
    isql-fb -q -user SYSDBA >/dev/null <<SQL
create database '$dir/security3.fdb';
create user SYSDBA password '$password' using plugin Srp;
commit;
SQL
  fi
  setsid "$server_bin" > "$dir/server.log" 2>&1 < /dev/null &
  local server=$!
  echo $server > "$dir/server.pid"
  if [ -n "${FBSERVER_OWNER:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
                    kill -CONT "$2" 2>/dev/null; kill -9 "$2" 2>/dev/null' \
      bash "$FBSERVER_OWNER" "$server" > /dev/null 2>&1 < /dev/null &
  fi
  for _ in $(seq 100); do
    if (echo > "/dev/tcp/$address/$port") 2>/dev/null; then exit 0; fi
    sleep 0.1
  done
  echo "fbserver: server did not come up on port $port" >&2
  cat "$dir/server.log" >&2
  exit 1
}

case "$cmd" in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop ;;
  restart) stop; start "${3:-}" "${4:-}" ;;
  kill)
    if [ -f "$dir/server.pid" ]; then
      pid=$(cat "$dir/server.pid")
      kill -9 "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    fi ;;
  pause)
    [ -f "$dir/server.pid" ] || { echo "fbserver: no server in $dir" >&2; exit 1; }
    kill -STOP "$(cat "$dir/server.pid")" ;;
  resume) [ ! -f "$dir/server.pid" ] || kill -CONT "$(cat "$dir/server.pid")" 2>/dev/null || true ;;
  *) echo "usage: $0 start|stop|restart|kill|pause|resume DIR [PORT PASSWORD]" >&2; exit 2 ;;
esac
