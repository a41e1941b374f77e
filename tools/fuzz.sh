#!/usr/bin/env bash
# The libFuzzer targets of fuzz/ (clang 16; tools/setup.sh installs it), built in build-fuzz/
# (or in $KIVO_FUZZ_BUILD, such as build-asan/fuzz, which tools/build_sanitized.sh makes).
#
#   tools/fuzz.sh build                 configure and build every target
#   tools/fuzz.sh short                 ctest -L fuzz: each target for a few seconds (what CI runs)
#   tools/fuzz.sh run TARGET [SECONDS]  one target, niced, for SECONDS (default 600)
#   tools/fuzz.sh all [SECONDS]         every target at once, niced, for SECONDS each (default 600)
#
# New inputs go into build-fuzz/corpus/TARGET (the seeds in fuzz/corpus/TARGET stay as
# they are); a crash, a leak or a broken property stops the target and leaves its input
# as build-fuzz/crash-TARGET-*. Keep such an input as a regression case: copy it into
# fuzz/corpus/TARGET/ under its crash-* name and add a test to the owning module.
# "all" prints one line per target: its executions and whether it stayed clean.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="${KIVO_FUZZ_BUILD:-$here/build-fuzz}"  # build-asan/fuzz after tools/build_sanitized.sh

build() {
  cmake -S "$here/fuzz" -B "$out" -G Ninja >/dev/null
  cmake --build "$out" -j"$(nproc)"
}

run_one() {  # run_one TARGET SECONDS LOG
  local target=$1 seconds=$2 log=$3
  mkdir -p "$out/corpus/$target"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    nice -n 19 "$out/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/crash-$target-" \
    "$out/corpus/$target" "$here/fuzz/corpus/$target" >"$log" 2>&1
}

summary() {  # summary TARGET LOG STATUS
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)
  printf '%-18s %12s executions  %s\n' "$1" "${runs:-?}" "$([ "$3" -eq 0 ] && echo clean || echo "FOUND: see $2")"
}

case "${1:-short}" in
  build) build ;;
  short) build && ctest --test-dir "$out" -L fuzz -j"$(nproc)" --output-on-failure ;;
  run)
    target=${2:?usage: fuzz.sh run TARGET [SECONDS]}
    build >/dev/null
    log="$out/run-$target.log"
    status=0
    run_one "$target" "${3:-600}" "$log" || status=$?
    summary "$target" "$log" "$status"
    exit "$status"
    ;;
  all)
    seconds=${2:-600}
    build >/dev/null
    targets=()
    for bin in "$out"/fuzz_*; do
      [ -x "$bin" ] || continue
      target=${bin##*/fuzz_}
      targets+=("$target")
      # Each run leaves its exit status beside its log.
      (
        status=0
        run_one "$target" "$seconds" "$out/run-$target.log" || status=$?
        echo "$status" >"$out/run-$target.status"
      ) &
    done
    wait
    failed=0
    for target in "${targets[@]}"; do
      status=$(cat "$out/run-$target.status" 2>/dev/null || echo 1)
      [ "$status" -eq 0 ] || failed=1
      summary "$target" "$out/run-$target.log" "$status"
    done
    exit "$failed"
    ;;
  *) sed -n '2,15p' "$0"; exit 2 ;;
esac
