#!/usr/bin/env bash
# What reading a run's files as their writers write them, with the same-run check of table and
# average, costs the companions: each of stats rank (table and average held), export --csv
# (table read batch by batch) and view on a run of real size, timed with this build and with
# BASE (a build of the companions before them), in turns, on 2 processors (taskset -c 13,14)
# and on all; prints each median wall time and the ratio new / base.
# 2027-01-04, NADA size (212 MB table), shared machine: on 2 processors rank 0.52, export 0.86,
# view 0.76 (the base starts 8 threads there, this build 2); on all: rank 1.15 (0.27 s to 0.31 s),
# export 1.03, view 1.01.
#
#   BASE=FOLDER bench/runfiles_bench.sh [CELLS [YEARS]]   (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (this build, default build), BASE (required), WORK (default
# /tmp/gridharvest-runfiles-bench), OUT (where the outputs go, default /dev/shm: written to a
# disk, the export's 700 MB CSV times the disk's writeback, not the reading), RUNS (default 3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build}
base=${BASE:?BASE names the build folder of the companions to compare with}
work=${WORK:-/tmp/gridharvest-runfiles-bench}/atlas-$cells-$years
runs=${RUNS:-3}
out=${OUT:-/dev/shm}/gridharvest-runfiles-bench.$$
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

mkdir -p "$work"
cd "$work"
synthetic_atlas "$cells" "$years"
if [ ! -s Gridharvest.ave ]; then
  whole_run_answers n 3 | "$build/gridharvest" >/dev/null
fi
echo "table $(du -h Gridharvest.out | cut -f1), $(head -1 Gridharvest.out)"

commands=("gridharvest-stats rank -o $out/out.csv --force"
  "gridharvest-export --csv $out/out.csv --force"
  "gridharvest-view -o $out/out.html --force")
printf '%-28s %-8s %10s %10s %8s\n' command cores base new ratio
for cores in 13,14 all; do
  for command in "${commands[@]}"; do
    program=${command%% *}
    arguments=${command#* }
    declare -a new_times=() base_times=()
    for _ in $(seq "$runs"); do
      for which in base new; do
        folder=$base
        [ "$which" = new ] && folder=$build
        pin=()
        [ "$cores" = all ] || pin=(taskset -c "$cores")
        # shellcheck disable=SC2086
        /usr/bin/time -v "${pin[@]}" "$folder/$program" $arguments 2>report >/dev/null
        if [ "$which" = new ]; then new_times+=("$(seconds report)"); else base_times+=("$(seconds report)"); fi
      done
    done
    new=$(printf '%s\n' "${new_times[@]}" | median)
    old=$(printf '%s\n' "${base_times[@]}" | median)
    printf '%-28s %-8s %10s %10s %8s\n' "$program ${arguments%% *}" "$cores" "$old" "$new" \
      "$(awk -v n="$new" -v o="$old" 'BEGIN { printf "%.2f", (o > 0 ? n / o : 0) }')"
  done
done
rm -f report
