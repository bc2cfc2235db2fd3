#!/usr/bin/env bash
# The .deb walked as a technician walks it, in clean Debian 12 roots made by debootstrap (a
# developer's tool, as root; minutes and a network mirror, so no test runs it):
#   1. the package built by scripts/package.sh in a clean root (the packages it installed counted);
#   2. in another clean root: apt-get install ./quelvane_*.deb, LightDM and openbox (a bare kiosk
#      PC), quelvane-kiosk-account caisse;
#   3. a private Firebird server on this machine's loopback (the roots share its network) with a
#      SYSDBA password of its own and the demo shop database;
#   4. the account's sign-in, which cannot boot here, stood in for by Xvfb and the very session
#      LightDM runs (/etc/X11/Xsession, openbox, its autostart): without Ch.txt the set-up window;
#   5. the set-up from the kiosk account's shell (--setup with SYSDBA, --create-indexes,
#      --create-kiosk-login, --setup with the kiosk's login, the passwords on standard input);
#   6. the session ended and begun again: the kiosk prices a scan typed by xdotool; --check as the
#      account; the kiosk killed comes back; every secret looked for in the root's files and in the
#      kiosk's environment; the settings file's mode.
#   deb-walk.sh [DIR]    (default build-walk/; the base root is kept there and reused)
# QUELVANE_WALK_PORT: the Firebird server's loopback port (30570). QUELVANE_BUILD_JOBS: as
# package.sh. Screenshots and logs: DIR/out/. The mirror is the one this machine's apt uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "${1:-$root/build-walk}" && cd "${1:-$root/build-walk}" && pwd)
port=${QUELVANE_WALK_PORT:-30570}
[ "$(id -u)" -eq 0 ] || { echo "deb-walk: run it as root (debootstrap, chroot)" >&2; exit 2; }
bash "$root/scripts/need-packages.sh" deb-walk.sh debootstrap
out=$dir/out
rm -rf "$out" && mkdir -p "$out"
base=$dir/base build=$dir/build walk=$dir/walk
sysdba_password=walk-sysdba-$RANDOM$RANDOM kiosk_password=walk-kiosk-$RANDOM$RANDOM
say() { echo "deb-walk: $*" >&2; }
fail() { echo "deb-walk: FAIL: $*" >&2; exit 1; }

# This machine's Debian mirror, read from its apt entries (deb822 or one-line form).
mirror=$({ cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | awk '/^Types:/ { deb = / deb( |$)/ }
           deb && /^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }')
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || fail "no Debian mirror in this machine's apt entries"
security=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | grep -o '[a-z]*://[^ ]*security[^ ]*' | head -1 || true)

mounted=()
started=()
cleanup() {
  set +e
  # Only what this walk started in its root: processes whose root is the walk's.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$walk" ] && kill "$pid" 2>/dev/null
  done
  sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"; done
  bash "$root/scripts/fbserver.sh" stop "$dir/fb" 2>/dev/null
}
trap cleanup EXIT
mount_in() {
  for m in proc sys dev dev/pts; do
    mountpoint -q "$1/$m" || { mount --bind "/$m" "$1/$m"; mounted+=("$1/$m"); }
  done
}

if [ ! -x "$base/usr/bin/apt-get" ]; then
  say "debootstrap bookworm (minbase) into $base"
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" > "$out/debootstrap.log" 2>&1 \
    || { tail "$out/debootstrap.log" >&2; fail "debootstrap"; }
  { echo "deb $mirror bookworm main"; echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"; } > "$base/etc/apt/sources.list"
  chroot "$base" apt-get update -qq
fi
# A root of an earlier walk is emptied only once nothing of this machine is mounted in it.
fresh() {
  for m in dev/pts dev sys proc; do ! mountpoint -q "$1/$m" || umount "$1/$m"; done
  grep -q " $1/" /proc/mounts && fail "something is still mounted in $1"
  rm -rf --one-file-system "$1" && cp -a "$base" "$1" && mount_in "$1" && chroot "$1" apt-get update -qq
}
count() { chroot "$1" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }
in_walk() { chroot "$walk" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
as_kiosk() { in_walk runuser -l caisse -c "$1"; }

# 1. The package, built in a clean root from this work tree (its tracked files as they stand).
fresh "$build"
mkdir -p "$build/src"
git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$build/src"
before=$(count "$build")
chroot "$build" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root QUELVANE_BUILD_JOBS="${QUELVANE_BUILD_JOBS:-}" \
  bash /src/scripts/package.sh > "$out/package.log" 2>&1 || { tail -30 "$out/package.log" >&2; fail "package.sh"; }
build_packages=$(( $(count "$build") - before ))
deb=$(ls "$build"/src/build-package/quelvane_*.deb)

# 2. The technician's install.
fresh "$walk"
cp "$deb" "$walk/root/"
before=$(count "$walk")
in_walk sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y /root/quelvane_*.deb' > "$out/install.log" 2>&1 \
  || { tail -30 "$out/install.log" >&2; fail "apt-get install of the package"; }
install_packages=$(( $(count "$walk") - before ))
for p in libfbclient2 qt6-qpa-plugins python3-xdg; do
  in_walk dpkg-query -W -f='${Status}' "$p" | grep -q 'install ok installed' || fail "the package did not pull in $p"
done
in_walk sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y lightdm openbox' > "$out/desktop.log" 2>&1 || fail "lightdm openbox"
# The walk's own tools, not the technician's: a virtual screen and a scanner's keystrokes.
in_walk sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xvfb xdotool' > "$out/tools.log" 2>&1 || fail "xvfb xdotool"
cp "$root/tests/windows/grab-x.py" "$walk/root/"
in_walk quelvane-kiosk-account caisse 2> "$out/kiosk-account.log" || { cat "$out/kiosk-account.log" >&2; fail "quelvane-kiosk-account"; }

# 3. The shop's server.
mkdir -p "$walk/srv/shop"
in_walk quelvane-demo-db /srv/shop > /dev/null
rm "$walk/srv/shop/Ch.txt"
# A server of its own, whose security database (SYSDBA's password) is this walk's.
bash "$root/scripts/fbserver.sh" stop "$dir/fb"
rm -rf "$dir/fb"
FBSERVER_OWNER=$$ bash "$root/scripts/fbserver.sh" start "$dir/fb" "$port" "$sysdba_password"
database=$walk/srv/shop/demo.fdb

# 4. The sign-in: the X server, then the session LightDM starts (Xsession, its default session).
display=
# The roots share this machine's network, so its X servers' abstract sockets too: a display
# number free here as well, or a kiosk whose server is gone would reach another's.
free_display() {
  for n in $(seq 300 399); do
    ss -xlH | grep -q "@/tmp/.X11-unix/X$n " || [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] \
      || [ -e "$walk/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
  fail "no free display number"
}
session() {
  display=:$(free_display)
  in_walk sh -c "Xvfb $display -screen 0 1366x768x24 -nolisten tcp -noreset >/dev/null 2>&1 </dev/null &"
  for _ in $(seq 50); do ss -xlH | grep -q "@/tmp/.X11-unix/X${display#:} " && break; sleep 0.1; done
  in_walk setsid runuser -l caisse -c "DISPLAY=$display exec /etc/X11/Xsession default" >> "$out/session.log" 2>&1 < /dev/null &
  for _ in $(seq 100); do kiosk_pid; [ -n "$kiosk" ] && break; sleep 0.2; done
  [ -n "$kiosk" ] || fail "no kiosk started by the session: $(tail -5 "$out/session.log")"
}
kiosk=
kiosk_pid() {
  kiosk=
  for pid in $(pgrep -x quelvane || true); do
    [ "$(readlink "/proc/$pid/root")" != "$walk" ] || kiosk=$pid
  done
}
x() { in_walk env DISPLAY="$display" xdotool "$@"; }
shot() { in_walk env DISPLAY="$display" python3 /root/grab-x.py "/root/$1.png" > /dev/null && mv "$walk/root/$1.png" "$out/"; }
end_session() {
  # The session's end as a powered-off or signed-out X server: the server goes.
  for pid in $(pgrep -x Xvfb || true); do [ "$(readlink "/proc/$pid/root")" != "$walk" ] || kill "$pid"; done
}
session
for _ in $(seq 50); do x search --name 'Configuration' > /dev/null 2>&1 && break; sleep 0.2; done
x search --name 'Configuration' > /dev/null 2>&1 || fail "no set-up window at the first start"
shot 1-first-start
end_session
for _ in $(seq 50); do
  launcher=$(for pid in $(pgrep -f '^/bin/sh /usr/bin/quelvane-session' || true); do
               [ "$(readlink "/proc/$pid/root")" != "$walk" ] || echo "$pid"; done)
  [ -z "$launcher" ] && break; sleep 0.2
done
[ -z "$launcher" ] || fail "quelvane-session outlived its session"

# 5. The set-up, from the kiosk account's shell.
server=127.0.0.1/$port
printf '%s\n' "$sysdba_password" | as_kiosk "cd quelvane && quelvane --setup --server $server --database $database --user SYSDBA" > "$out/setup-sysdba.log" 2>&1 \
  || { cat "$out/setup-sysdba.log" >&2; fail "--setup with SYSDBA"; }
as_kiosk "cd quelvane && quelvane --create-indexes" > "$out/create-indexes.log" 2>&1 || fail "--create-indexes: $(cat "$out/create-indexes.log")"
printf '%s\n' "$kiosk_password" | as_kiosk "cd quelvane && quelvane --create-kiosk-login KIOSK" > "$out/kiosk-login.log" 2>&1 \
  || fail "--create-kiosk-login: $(cat "$out/kiosk-login.log")"
printf '%s\n' "$kiosk_password" | as_kiosk "cd quelvane && quelvane --setup --server $server --database $database --user KIOSK" > "$out/setup-kiosk.log" 2>&1 \
  || { cat "$out/setup-kiosk.log" >&2; fail "--setup with the kiosk's login"; }

# 6. The next sign-in prices a scan; the account's --check; a killed kiosk comes back.
session
sleep 2
# One burst, as a scanner types it: the digits and Return 5 ms apart.
scan() { x key --delay 5 $(echo "$1" | sed 's/./& /g') Return; sleep 1; shot "$2"; }
scan 6130001000014 2-scan
as_kiosk "cd quelvane && quelvane --lookup 6130001000014" | grep -q '^110.00' || fail "--lookup as the account"
as_kiosk "quelvane-session --check" > "$out/check.log" 2>&1 || fail "--check as the account: $(cat "$out/check.log")"
grep -q 'user KIOSK$' "$out/check.log" || fail "--check read another login: $(grep '^Line' "$out/check.log")"
first=$kiosk
kill -9 "$kiosk"
for _ in $(seq 50); do kiosk_pid; [ -n "$kiosk" ] && [ "$kiosk" != "$first" ] && break; sleep 0.2; done
[ -n "$kiosk" ] && [ "$kiosk" != "$first" ] || fail "the killed kiosk did not come back"
sleep 2
scan 6130001000076 3-scan-after-kill

mode=$(in_walk stat -c "%a %U" /home/caisse/.config/quelvane/quelvane.env)
[ "$mode" = "600 caisse" ] || fail "the settings file is $mode"
in_clear() {
  (cd "$walk" && grep -r -a -l -F -- "$1" home etc var tmp root run srv 2>/dev/null) | tr '\n' ' ' || true
}
sysdba_files=$(in_clear "$sysdba_password")
kiosk_files=$(in_clear "$kiosk_password")
environ=$(tr '\0' '\n' < "/proc/$kiosk/environ" | grep -c -F -e "$sysdba_password" -e "$kiosk_password" || true)
[ -z "$sysdba_files" ] || fail "SYSDBA's password in clear in: $sysdba_files"
[ "$kiosk_files" = "home/caisse/.config/quelvane/quelvane.env " ] || fail "the kiosk's password in clear in: $kiosk_files"
[ "$environ" = 0 ] || fail "a password in the running kiosk's environment"

printf '| %s | %s |\n' \
  "packages installed by package.sh in a clean root" "$build_packages" \
  "packages installed by apt-get install ./$(basename "$deb")" "$install_packages" \
  "the settings file" "$mode" \
  "files with SYSDBA's password" "none" \
  "files with the kiosk's password" "$kiosk_files" \
  "passwords in the kiosk's environment" "$environ" \
  "screenshots" "$out/1-first-start.png $out/2-scan.png $out/3-scan-after-kill.png"
say "walked"
