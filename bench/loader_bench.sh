#!/usr/bin/env bash
# The loader install benchmark (see tools/crosscheck/loader_bench.mjs): Fabric installed on
# top of an installed plain version of the fake vendor world over loopback, next to the
# plain install's own figures. Build first (tools/build.sh) and run npm ci in
# tools/crosscheck. Usage: bench/loader_bench.sh [version]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export KIVO_FAKEWORLD="${KIVO_FAKEWORLD:-$here/build/kivo-fakeworld}"
cd "$here/tools/crosscheck"
exec node loader_bench.mjs "$@"
