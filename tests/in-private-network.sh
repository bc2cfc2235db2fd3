#!/usr/bin/env bash
# Runs a test in a network namespace of its own with only loopback up, so that it may drop
# packets with iptables without touching the machine's network. Where no namespace can be made,
# runs it as it is, and the cases that need one skip and say why.
set -euo pipefail
if command -v iptables >/dev/null \
   && unshare -n sh -c 'ip link set lo up && iptables -A INPUT -p tcp --dport 9 -j DROP' >/dev/null 2>&1; then
  export QUELVANE_PRIVATE_NETWORK=1
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
export QUELVANE_NO_PRIVATE_NETWORK="no network namespace of its own with iptables can be made here (unshare -n, ip, iptables)"
exec "$@"
