#!/usr/bin/env bash
# Whole runs on four threads under ThreadSanitizer: zab4 on a small workload
# of the shape of W1 (many stations of 120 yearly values, 1200 frequencies)
# and on one of the shape of W2 (one station of 12000 values), then zab2 on
# the first one's result files. Each run must end normally without a report
# and write the same files as the plain build on one thread.
#   .ci/tsan_run.sh SANITIZED_BUILD PLAIN_BUILD
# The plain build's bench_run writes the workloads.
set -euo pipefail
tsan=$(realpath "$1")
plain=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zabtsan.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TSAN_OPTIONS="${TSAN_OPTIONS:-} halt_on_error=1 suppressions=$(dirname "$(realpath "$0")")/tsan.supp"

# run DIR BUILD THREADS PROGRAM [ANSWERS]: the program in DIR, console in
# PROGRAM.console, error output in PROGRAM.err.
run() {
  local dir=$1 build=$2 threads=$3 prog=$4 answers=${5:-}
  if ! (cd "$dir" && printf '%s' "$answers" | ZAB_THREADS=$threads "$build/$prog/$prog" >"$prog.console" 2>"$prog.err"); then
    echo "$prog in $dir failed:"; cat "$dir/$prog.err"; return 1
  fi
  if grep -q ThreadSanitizer "$dir/$prog.err"; then cat "$dir/$prog.err"; return 1; fi
}

for shape in "w1 40 1200 120" "w2 1 1200 12000"; do
  read -r name stations freqs values <<<"$shape"
  "$plain/bench/bench_run" --generate "$scratch/$name" "$stations" "$freqs" "$values"
  cp -r "$scratch/$name" "$scratch/$name.plain"
  # Every station's reconstruction gets the same generated name: answer the
  # prompt with a name of its own.
  answers=""
  for ((s = 1; s < stations; ++s)); do answers+=$'Y\r\nZ'$s$'\r\n'; done
  for build in "$tsan 4 $scratch/$name" "$plain 1 $scratch/$name.plain"; do
    read -r b threads dir <<<"$build"
    run "$dir" "$b" "$threads" zab4
    run "$dir" "$b" "$threads" zab2 "$answers"
  done
  # The report's run date may change between the runs.
  diff -r -I '^RUN DATE' "$scratch/$name" "$scratch/$name.plain"
  echo "$name: $stations stations x $freqs frequencies x $values values on 4 threads: clean, same files as on 1"
done
