#!/usr/bin/env bash
# quelvane-kiosk-account in a folder standing for /, for an account that exists (this one): the
# kiosk's folder and autostart entry in its home, and the display manager's automatic sign-in
# (LightDM's drop-in; GDM's [daemon] keys, once, the file's other lines kept); run again, the same.
#   kiosk-account.sh SCRIPT AUTOSTART_ENTRY
set -euo pipefail
script=${1:?script}
entry=${2:?autostart entry}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
account=$(id -un)
home=$(getent passwd "$account" | cut -d: -f6)

for dm in lightdm gdm3; do
  root=$work/$dm
  install -D -m 644 "$entry" "$root/usr/share/quelvane/quelvane-autostart.desktop"
  mkdir -p "$root/$home"
  if [ $dm = lightdm ]; then
    mkdir -p "$root/etc/lightdm"
  else
    mkdir -p "$root/etc/gdm3"
    printf '[daemon]\n#  AutomaticLoginEnable = true\n#  AutomaticLogin = user1\nWaylandEnable=false\n\n[security]\nDisallowTCP=true\n' > "$root/etc/gdm3/daemon.conf"
  fi
  for run in 1 2; do
    QUELVANE_ROOT=$root sh "$script" "$account" 2>"$work/said" || fail "$dm run $run: $(cat "$work/said")"
  done
  [ -d "$root/$home/quelvane" ] || fail "$dm: no kiosk folder"
  cmp -s "$entry" "$root/$home/.config/autostart/quelvane-autostart.desktop" || fail "$dm: no autostart entry"
  if [ $dm = lightdm ]; then
    grep -qx "autologin-user=$account" "$root/etc/lightdm/lightdm.conf.d/50-quelvane.conf" || fail "lightdm: no automatic sign-in"
    grep -qx '\[Seat:\*\]' "$root/etc/lightdm/lightdm.conf.d/50-quelvane.conf" || fail "lightdm: not for the seat"
  else
    conf=$root/etc/gdm3/daemon.conf
    [ "$(grep -c '^AutomaticLoginEnable=true$' "$conf")" = 1 ] || fail "gdm: AutomaticLoginEnable not once: $(cat "$conf")"
    [ "$(grep -c "^AutomaticLogin=$account\$" "$conf")" = 1 ] || fail "gdm: AutomaticLogin not once: $(cat "$conf")"
    ! grep -q 'user1' "$conf" || fail "gdm: the example line kept"
    grep -qx 'WaylandEnable=false' "$conf" && grep -qx 'DisallowTCP=true' "$conf" || fail "gdm: the file's own lines lost"
    awk '/^\[/ { s = $0 } /^AutomaticLogin=/ { exit (s == "[daemon]") ? 0 : 1 }' "$conf" || fail "gdm: the keys outside [daemon]"
  fi
done
sh "$script" 'Bad Name' 2>/dev/null && fail "a name with a blank was taken"
echo "kiosk-account: the account's folder, autostart entry and automatic sign-in as expected"
