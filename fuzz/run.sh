#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays the kept regression cases, then fuzzes
# each harness for a bounded time. Fails on any crash, sanitizer report,
# timeout, leak or harness check; a failing input is copied to
# fuzz/regress/<harness>/ so that it is replayed from then on.
#   FUZZ_SECONDS   time per harness (default 8; nine harnesses)
#   FUZZ_BUILD     build directory (default build-fuzz under the repository)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
seconds=${FUZZ_SECONDS:-8}
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
harnesses="template_write record_read zab4_control zab4_header zab4_data zab2_control zab2_dft zabcsv_csv zabcsv_results"

CC=${FUZZ_CC:-clang-14} CXX=${FUZZ_CXX:-clang++-14} cmake -S "$root" -B "$build" -DZAB_FUZZ=ON -DZAB_TESTS=OFF \
  -DZAB_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
cmake --build "$build" -j "$jobs" --target $(for h in $harnesses; do printf 'fuzz_%s ' "$h"; done) >/dev/null || {
  cmake --build "$build" -j 1 2>&1 | grep -E 'error' | head -20; exit 2; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zabfuzzrun.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for h in $harnesses; do
  bin="$build/fuzz/fuzz_$h"
  mkdir -p "$work/corpus/$h" "$work/artifacts/$h"
  # The cases that once failed must all pass now.
  if ls "$root/fuzz/regress/$h"/* >/dev/null 2>&1; then
    if ! "$bin" -runs=1 "$root/fuzz/regress/$h"/* >"$work/$h.replay.log" 2>&1; then
      echo "FAIL $h: a regression case fails again"; tail -20 "$work/$h.replay.log"; failed=1; continue
    fi
  fi
  # Inputs of up to 4096 bytes, or of the largest seed, which is kept whole.
  max_len=4096
  for seed in "$root/fuzz/corpus/$h"/*; do
    [ -f "$seed" ] && size=$(wc -c <"$seed") && [ "$size" -gt "$max_len" ] && max_len=$size
  done
  "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$h/" "$work/corpus/$h" "$root/fuzz/corpus/$h" >"$work/$h.log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$h.log" | grep -o '[0-9]*$')
  if [ $status -ne 0 ] || ls "$work/artifacts/$h"/* >/dev/null 2>&1; then
    echo "FAIL $h (status $status)"
    grep -E 'ERROR|SUMMARY|HARNESS CHECK|runtime error' "$work/$h.log" | head -10
    mkdir -p "$root/fuzz/regress/$h"
    for a in "$work/artifacts/$h"/*; do
      [ -f "$a" ] && cp "$a" "$root/fuzz/regress/$h/" && echo "  kept as fuzz/regress/$h/$(basename "$a")"
    done
    failed=1
  else
    echo "ok   $h: ${runs:-?} inputs in ${seconds}s"
  fi
done
if [ $failed -ne 0 ]; then echo "fuzzing found faults"; exit 1; fi
echo "fuzzing: all harnesses clean"
