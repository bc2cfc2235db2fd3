#!/usr/bin/env bash
# Installs every Debian package the kiosk needs to build, run and be tested.
# Idempotent: when everything is there it prints nothing and changes nothing.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config libxcb1-dev libxcb-screensaver0-dev
  qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins
  # the benchmark compares the lookups with Qt's own Firebird driver
  libqt6sql6-ibase
  # Firebird: client library and headers, the engine (embedded and server), isql/gbak
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-server firebird3.0-utils
  # the same sources built against Qt 5.15 (the Windows 7/8.1 kiosk's Qt), tested on Linux too
  qtbase5-dev qtbase5-dev-tools libqt5x11extras5-dev qt5-image-formats-plugins qttranslations5-l10n
  # metric-compatible stand-ins for the design's Windows fonts
  fonts-crosextra-carlito fonts-liberation fonts-liberation2 fonts-hosny-amiri fonts-dejavu-core
  # real windows for tests and screenshots; a window manager for the kiosk on a virtual display
  xvfb xauth openbox
  # the window manager's work area read by the tests that run under it
  x11-utils
  # the window memory benchmark types into the kiosk through the X server
  xdotool
  # artwork script
  python3
  # Qt's own texts (buttons, context menus) in the shop's languages
  qt6-translations-l10n
  # every source compiled for Windows in syntax-only mode; the Windows build (scripts/windows-*.sh),
  # its installer and its tests under Wine
  g++-mingw-w64-x86-64-posix ninja-build dpkg-dev qt6-base-dev-tools wine64 nsis
  # the kiosk's systemd user unit is checked with systemd-analyze
  systemd
  # the monitoring endpoint's HTTP server; Prometheus and promtool for its tests and rules
  libcpp-httplib-dev prometheus
  # the fault tests drop packets in a network namespace of their own
  iptables iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The server package asks for a SYSDBA password; an empty answer keeps it quiet.
echo "firebird3.0-server shared/firebird/enabled boolean false" | debconf-set-selections 2>/dev/null || true
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
