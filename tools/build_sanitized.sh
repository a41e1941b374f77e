#!/usr/bin/env bash
# Configures and builds the sanitizer build into build-asan/: every target with
# -fsanitize=address,undefined (findings are fatal) at -O0 with line tables, no
# benchmarks, and the fuzz targets of fuzz/ (clang 16) whose short runs `ctest -L fuzz`
# starts there. docs/reliability.md tells more.
#
#   tools/build_sanitized.sh            configure and build everything
#   tools/build_sanitized.sh ci         the part .ci/run runs: the library, the test
#                                       programs of the parsers and file writers (core,
#                                       platform, zip, nbt, instances, files, crash) and
#                                       the fuzz targets
#   tools/build_sanitized.sh page       configure and embed the page only (it runs the
#                                       page's build in ui/, which the page tests do too)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
  -DKIVO_SANITIZE=address,undefined -DKIVO_BENCHMARKS=OFF -DKIVO_FUZZ=ON -DKIVO_FUZZ_JOBS="$(nproc)" >/dev/null
if [ "${1:-}" = page ]; then
  ninja -C build-asan generated/page_assets.cpp >/dev/null
elif [ "${1:-}" = ci ]; then
  cmake --build build-asan -j"$(nproc)" --target test_core test_platform test_zip test_nbt test_instances \
    test_files test_crash kivo-crash-writer kivo-launcher-testhost kivo_fuzz
else
  cmake --build build-asan -j"$(nproc)"
fi
