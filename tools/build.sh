#!/usr/bin/env bash
# Configures and builds the launcher, the test host, the tests and the benchmarks into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# Configured once: after that the build itself re-runs CMake when a CMake file or a
# globbed folder changes, so a build with nothing to do costs no configure.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)"
