#!/usr/bin/env bash
# From a CSV file of monthly values to a picture and a CSV of the significant
# bands: first in the one command of the README, then in the five commands
# it quotes (between the two marks below), run in a fresh scratch directory
# with the built programs on PATH.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
PATH="$build/zabcsv:$build/zab4:$build/zab2:$build/zabplot:$PATH"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zabcsvdemo.XXXXXX")
cp "$root"/examples/csv/elnino.csv "$root"/examples/csv/stations.csv "$scratch/"
cd "$scratch"

# --- one command ---
zabcsv run --stations stations.csv --units "DEG C" --month 6 --periods 20,11,7,5,3.7,2.5 elnino.csv
# --- end of one command ---
[ -s zab-run/T8100090.svg ] && [ -s zab-run/bands.csv ] || { echo "zabcsv run left no picture or table"; exit 1; }

# --- five commands ---
zabcsv import -o run --stations stations.csv --units "DEG C" --month 6 --periods 20,11,7,5,3.7,2.5 elnino.csv
(cd run && zab4 >zab4.console 2>&1)
zabplot run/T8100090.DFT
zabcsv export run/T8100090.DFT
awk -F'[,\r]' 'NR == 1 || $26 == "TRUE"' run/T8100090.bands.csv >significant.csv
# --- end ---

echo "== the significant bands (significant.csv)"
cat significant.csv
[ "$(wc -l <significant.csv)" -ge 2 ] || { echo "no significant band: the demo's data changed"; exit 1; }
[ -s run/T8100090.svg ] || { echo "no picture"; exit 1; }
echo "== all output is in $scratch (picture: run/T8100090.svg)"
