#!/usr/bin/env bash
# Stress run at the largest tables the program accepts: a synthetic atlas of 12000 cells and
# 12000 yearly records (about 1.1 GB of reconstruction text, from tools/make_bench_atlas), one
# whole run in region mode over the globe (every cell selected), anomalies over 1901-1980, the
# whole file, and the cell plot export of every cell. Runs under /usr/bin/time -v, checks that
# the run completed with everything written, prints wall time and peak resident memory, and
# deletes the generated data (set KEEP=1 to keep it). Not part of CI: it needs about 5 GB of
# disk and a few minutes.
#
#   bench/stress.sh
#
# Environment: BUILD (build folder, default build), WORK (scratch folder, default
# /tmp/gridharvest-stress), KEEP (1 keeps the atlas and the outputs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
work=${WORK:-/tmp/gridharvest-stress}
cells=12000
years=12000
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

cmake -S "$top" --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target gridharvest make_bench_atlas >/dev/null

if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "making an atlas of $cells cells and $years years in $work"
"$build/make_bench_atlas" . "$cells" "$years"
echo "reconstruction file: $(stat -c %s recon.txt) bytes, $(($(wc -l < recon.txt) - 1)) records"

# Grid file, longitude first, reconstruction file, NADA, every cell for the plots, region mode,
# anomalies over 1901-1980; the whole globe, confirmed; the whole file; cell plot export; Return.
whole_run_answers n 2 >answers.txt

status=0
/usr/bin/time -v -o time.txt "$build/gridharvest" < answers.txt > console.txt 2> errors.txt ||
  status=$?

fail() {
  echo "stress run FAILED: $*" >&2
  tail -n 5 console.txt errors.txt >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "Number grids searched = $cells" console.txt || fail "not every cell was read"
grep -q "Number grids found = $cells" console.txt || fail "not every cell was selected"
tail -n 1 console.txt | grep -q "Hit Return to Quit" || fail "no closing pause"
[ "$(head -n 1 Gridharvest.out)" = " nrows =  $cells" ] || fail "extract table rows"
[ "$(sed -n 2p Gridharvest.out)" = " ncols =  $((years + 2))" ] || fail "extract table columns"
[ "$(wc -l < Gridharvest.out)" -eq $((cells + 3)) ] || fail "extract table lines"
[ "$(wc -l < Gridharvest.ave)" -eq $((years + 1)) ] || fail "regional average lines"
plots=$(find . -maxdepth 1 -name 'NADA*.xyz' | wc -l)
[ "$plots" -eq "$cells" ] || fail "$plots cell plot files"
[ "$(wc -l < psdi.lst)" -eq "$cells" ] || fail "cell plot list"

field() { sed -n "s/^[[:space:]]*$1: *//p" time.txt; }
echo "completed: $cells cells selected, $years years, $plots cell plot files"
echo "output: extract table $(stat -c %s Gridharvest.out) bytes," \
  "cell plot files $(du -cb NADA*.xyz | tail -n 1 | cut -f 1) bytes"
echo "wall time (elapsed):  $(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)')"
echo "user / system time:   $(field 'User time (seconds)') s / $(field 'System time (seconds)') s"
echo "peak resident memory: $(field 'Maximum resident set size (kbytes)') kB"
