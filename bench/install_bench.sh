#!/usr/bin/env bash
# The install benchmark (see tools/crosscheck/install_bench.mjs): one version of the fake
# vendor world installed by our code, by @xmcl/installer and fetched by curl as the
# transfer floor, side by side. Inside a network namespace of its own with only loopback
# up (tools/crosscheck/loopback_only.sh), so nothing can reach the real vendor addresses;
# where the machine allows no such namespace it says so and runs on this machine's loopback.
# Build first (tools/build.sh) and run tools/setup.sh.
# Usage: bench/install_bench.sh [--world toy|realistic] [version]   (default: realistic 1.20.1)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export KIVO_FAKEWORLD="${KIVO_FAKEWORLD:-$here/build/kivo-fakeworld}"
cd "$here/tools/crosscheck"
exec bash loopback_only.sh bash -c '
if [ -n "${KIVO_LOOPBACK_ONLY:-}" ]; then
  echo "network: a namespace of its own, loopback only"
else
  echo "network: no private network namespace here (unshare -rn refused): this machine'"'"'s loopback"
fi
exec node install_bench.mjs "$@"' install_bench "$@"
