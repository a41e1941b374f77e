#!/usr/bin/env bash
# Runs a command where only this machine's loopback can be reached: in a network
# namespace of its own (unshare -rn) with only "lo" up. The npm libraries the cross-checks
# and the install benchmark drive fall back to their vendors' real addresses when a fake
# answers wrongly; here such a fallback fails instead of leaving the machine. Where the
# machine allows no such namespace (or has no `ip`), it says so and runs the command as
# it is. The command's programs (the fakes among them) all start inside.
# Usage: loopback_only.sh COMMAND [ARG...]
set -euo pipefail
if [ -n "${KIVO_LOOPBACK_ONLY:-}" ]; then
  exec "$@"
fi
if unshare -rn true 2>/dev/null && command -v ip >/dev/null; then
  exec unshare -rn env KIVO_LOOPBACK_ONLY=1 bash -c 'ip link set lo up && exec "$@"' loopback_only "$@"
fi
echo "loopback_only: no private network namespace here (unshare -rn refused or no ip): the command runs on this machine's network" >&2
exec "$@"
