#!/usr/bin/env bash
# Runs a test in a network namespace of its own with only loopback up, so that it may drop
# packets with iptables without touching the machine's network. Where no namespace can be made,
# runs it as it is, and the cases that need one skip and say why.
set -euo pipefail
if command -v iptables >/dev/null && unshare -n true 2>/dev/null; then
  export QUELVANE_PRIVATE_NETWORK=1
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
export QUELVANE_NO_PRIVATE_NETWORK="no network namespace of its own can be made here (unshare -n, iptables)"
exec "$@"
