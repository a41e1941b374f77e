#!/usr/bin/env bash
# The install benchmark (see tools/crosscheck/install_bench.mjs): our vanilla install of the
# fake vendor world over loopback next to @xmcl/installer's. Build first (tools/build.sh) and
# run npm ci in tools/crosscheck. Usage: bench/install_bench.sh [version]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export KIVO_FAKEWORLD="${KIVO_FAKEWORLD:-$here/build/kivo-fakeworld}"
cd "$here/tools/crosscheck"
exec node install_bench.mjs "$@"
