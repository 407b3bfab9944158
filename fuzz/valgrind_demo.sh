#!/usr/bin/env bash
# The example run of both programs (zab4 on the example stations, then zab2 on
# the spectral result files it wrote) under valgrind's memcheck: fails on any
# memory error or leak, or when a program does not end normally.
#   bash fuzz/valgrind_demo.sh [build directory, default build]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build="$root/$build" ;; esac
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 2; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zabvalgrind.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/examples/VOLP" "$scratch/"
cp "$root"/examples/*.DAT "$root"/examples/*.HDR "$scratch/"
cd "$scratch" || exit 2
vg="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"
$vg "$build/zab4/zab4" </dev/null >zab4.console 2>zab4.err
s4=$?
printf 'Y\nT3354001\n' | $vg "$build/zab2/zab2" >zab2.console 2>zab2.err
s2=$?
grep -v 'Execution terminated' zab4.err zab2.err | tr -d '\r' | grep -v ':$' | head -40
echo "zab4 exit status $s4, zab2 exit status $s2 (99: valgrind found errors)"
[ $s4 -eq 0 ] && [ $s2 -eq 0 ] || exit 1
echo "valgrind: example run clean"
