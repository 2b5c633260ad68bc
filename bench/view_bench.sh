#!/usr/bin/env bash
# gridharvest-view on a run of real size: makes (once) the synthetic atlas of series_bench.sh and
# a whole run of it (every cell, anomalies over 1901-1980), then times the page's generator
# beside a whole gridharvest run on the same atlas, the two in turn, and loads the page in
# headless Chromium (tests/view/browser_test.py --bench): page size, generator time against the
# run, peak memory, first map and year change as measured in the page, and the targets.
#
#   bench/view_bench.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (build folder, default build-bench), WORK (folder of the atlas and the run,
# default /tmp/gridharvest-bench), RUNS (default 3; every time is the median of its runs, the
# peak memory the largest).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-bench}/atlas-$cells-$years
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

build_targets gridharvest gridharvest-view make_bench_atlas

mkdir -p "$work"
cd "$work"
synthetic_atlas "$cells" "$years"
# The run's files go to a folder of their own beside the atlas, so that the other benchmarks'
# runs on the same atlas do not meet them.
mkdir -p view-run
cd view-run
ln -sf ../grid.txt ../recon.txt .
# The whole run of series_bench.sh: every cell, anomalies over 1901-1980, no export.
whole_run_answers n 3 >answers.txt
cat recon.txt grid.txt > /dev/null

: > run_times.txt
: > view_times.txt
for run in $(seq "${RUNS:-3}"); do
  sync
  /usr/bin/time -v -o time.txt "$build/gridharvest" < answers.txt > console.txt 2>&1
  echo "$(seconds time.txt) $(peak_kb time.txt)" >> run_times.txt
  sync
  /usr/bin/time -v -o time.txt "$build/gridharvest-view" -d . -o Gridharvest.html --force \
    2> view_errors.txt
  echo "$(seconds time.txt) $(peak_kb time.txt)" >> view_times.txt
done
cat view_errors.txt
run=$(awk '{ print $1 }' run_times.txt | median)
view=$(awk '{ print $1 }' view_times.txt | median)
view_kb=$(awk '{ print $2 }' view_times.txt | sort -g | tail -1)
page_bytes=$(stat -c %s Gridharvest.html)
step=$(grep -o '"step":[0-9]*' Gridharvest.html | head -1 | cut -d: -f2)
echo "runs (wall s, peak KB): gridharvest $(tr '\n' ';' < run_times.txt) view $(tr '\n' ';' < view_times.txt)"
awk -v run="$run" -v view="$view" -v kb="$view_kb" -v bytes="$page_bytes" -v step="$step" \
    -v cells="$cells" -v years="$years" -v runs="${RUNS:-3}" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "run of %d cells x %d years; median of %d alternating runs; load %s\n", cells, years, runs, load
  printf "gridharvest whole run     %6.2f s\n", run
  printf "gridharvest-view          %6.2f s  (%.2f x the run; target 1)  peak %.0f MB\n",
         view, view / run, kb / 1024
  printf "page                      %6.1f MB (target 40), values stored to %g\n", bytes / 1e6,
         step / 1000
  ok = bytes <= 40e6 && view <= run
  print ok ? "generator targets met" : "generator targets missed"
}'
python3 "$top/tests/view/browser_test.py" --bench Gridharvest.html
