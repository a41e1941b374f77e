#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test; then, in the
# sanitizer build (build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer, a
# finding fails its test), the test programs of the parsers and file writers again and
# the short fuzz runs (ctest -L fuzz). The sanitizer build compiles while the first
# suite runs, which mostly waits on its fakes and windows. The whole suite under the
# sanitizers: tools/build_sanitized.sh, then ctest in build-asan (docs/reliability.md).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh"
# The page is embedded first: building it rewrites ui/dist, as the page tests do.
bash "$here/tools/build_sanitized.sh" page
asan_log="$here/build-asan/build.log"
bash "$here/tools/build_sanitized.sh" ci >"$asan_log" 2>&1 &
asan_build=$!
suite=0
(cd "$here/build" && ctest --output-on-failure -j"$(nproc)" --timeout 600) || suite=$?
built=0
wait "$asan_build" || built=$?
if [ "$built" -ne 0 ]; then
  tail -n 60 "$asan_log"
  echo "the sanitizer build failed (whole log: $asan_log)" >&2
  exit "$built"
fi
[ "$suite" -eq 0 ] || exit "$suite"
cd "$here/build-asan"
# Left out here: the cross-checks (other programs reading our files) and the upload
# limits test, which pushes tens of megabytes through Base64 and takes minutes unoptimised.
ctest --output-on-failure -j"$(nproc)" --timeout 600 -L '^(core|platform|zip|nbt|instances|files|crash|fuzz)$' \
  -E '_crosscheck$|^FileCommands.UploadNamesAndLimits$'
