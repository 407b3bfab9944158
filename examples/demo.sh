#!/usr/bin/env bash
# Runs zab4 and then zab2 on the example data in a fresh scratch directory,
# which stands for the drive root "c:\" of the programs.
set -u
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zabdemo.XXXXXX")
cp -r "$root/examples/VOLP" "$scratch/"
cp "$root"/examples/*.DAT "$root"/examples/*.HDR "$scratch/" 2>/dev/null
cd "$scratch" || exit 2

echo "== zab4 in $scratch (console in zab4.console, stop line in zab4.err)"
"$build/zab4/zab4" </dev/null >zab4.console 2>zab4.err
status=$?
tr -d '\r' <zab4.err | sed '/^$/d'
echo "zab4 exit status $status"
[ $status -eq 0 ] || exit $status
echo "spectral result files:"; ls -l "$scratch"/*.DFT

if [ -f VOLP/ZAB.NL ]; then
  echo "== zab2 in $scratch (console in zab2.console, stop line in zab2.err)"
  # Both stations get the generated name T0000000.ZAB, so zab2 asks for a new
  # name at the second: answer Y and name it after its spectral result file.
  printf 'Y\nT3354001\n' | "$build/zab2/zab2" >zab2.console 2>zab2.err
  status=$?
  tr -d '\r' <zab2.err | sed '/^$/d'
  echo "zab2 exit status $status"
  [ $status -eq 0 ] || exit $status
  echo "reconstruction files:"; ls -l "$scratch"/*.ZAB
fi
if [ -x "$build/zabplot/zabplot" ]; then
  echo "== zabplot: a picture of each spectral result file"
  "$build/zabplot/zabplot" *.DFT || exit $?
  echo "pictures (open them in a web browser):"; ls -l "$scratch"/*.svg
fi
echo "== all output is in $scratch"
