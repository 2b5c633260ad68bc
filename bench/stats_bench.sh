#!/usr/bin/env bash
# gridharvest-stats on a run of real size, beside gridharvest's own whole run on the same atlas,
# in one sitting: makes (once) the synthetic atlas of bench/series_bench.sh and a run of it
# (every cell, anomalies over 1901-1980), then times each command of gridharvest-stats on that
# run's files and the whole run itself, in turns, and prints each median wall time, its ratio to
# the whole run and its target, and the peak resident memory.
#
#   bench/stats_bench.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (build folder holding gridharvest, gridharvest-stats and make_bench_atlas,
# default build; built there when missing), WORK (default /tmp/gridharvest-stats-bench), RUNS
# (default 3: every program runs RUNS times in turn; figures are medians, memory the largest).
# Targets: every command at most 1x the whole run; the tests of a composite of 10 years at most
# 3x: --test 1000 under the shift null (1000 random offsets of about 2000), under the years null,
# and the shift null with every offset enumerated (--test 100000 is more than the offsets).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build}
work=${WORK:-/tmp/gridharvest-stats-bench}/atlas-$cells-$years
runs=${RUNS:-3}
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

if [ ! -x "$build/gridharvest-stats" ] || [ ! -x "$build/gridharvest" ] ||
  [ ! -x "$build/make_bench_atlas" ]; then
  cmake -S "$top" --preset release -B "$build" >/dev/null
  cmake --build "$build" -j2 --target gridharvest gridharvest-stats make_bench_atlas >/dev/null
fi
[ -x /usr/bin/time ] || { echo "stats_bench: needs /usr/bin/time (Debian: apt-get install time)" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
synthetic_atlas "$cells" "$years"
# The same answers as bench/series_bench.sh: every cell, anomalies over 1901-1980, no export.
whole_run_answers n 3 >answers.txt
mkdir -p whole stats
ln -sf ../grid.txt whole/grid.txt
ln -sf ../recon.txt whole/recon.txt
cp answers.txt whole/
if [ ! -s stats/Gridharvest.out ]; then
  (cd whole && "$build/gridharvest" <answers.txt >/dev/null)
  cp whole/Gridharvest.out whole/Gridharvest.ave stats/
fi
cat recon.txt grid.txt stats/Gridharvest.out >/dev/null
first=$(awk 'NR == 3 { print $3; exit }' stats/Gridharvest.out)
ten="$((first + 1000))/$((first + 1009))"

names=(whole composite composite-test composite-years composite-every area area-unweighted
  events events-area rank mean-weighted)
command_of() {
  local stats=$build/gridharvest-stats
  case $1 in
    whole) echo "cd whole && $build/gridharvest <answers.txt >/dev/null" ;;
    composite) echo "cd stats && $stats composite $ten --frame c.xyz -o c.csv --force" ;;
    composite-test) echo "cd stats && $stats composite $ten --test 1000 -o t.csv --force 2>/dev/null" ;;
    composite-years)
      echo "cd stats && $stats composite $ten --test 1000 --null years -o ty.csv --force 2>/dev/null"
      ;;
    composite-every) echo "cd stats && $stats composite $ten --test 100000 -o te.csv --force 2>/dev/null" ;;
    area) echo "cd stats && $stats area -o a.csv --force" ;;
    area-unweighted) echo "cd stats && $stats area --unweighted -o au.csv --force" ;;
    events) echo "cd stats && $stats events -o e.csv --force" ;;
    events-area) echo "cd stats && $stats events --of area -o ea.csv --force" ;;
    rank) echo "cd stats && $stats rank -o r.csv --force" ;;
    mean-weighted) echo "cd stats && $stats mean --weighted -o m.csv --force" ;;
  esac
}
for name in "${names[@]}"; do : >"times-$name"; : >"memory-$name"; done
for _ in $(seq "$runs"); do
  for name in "${names[@]}"; do
    sync
    /usr/bin/time -v -o time.txt bash -c "$(command_of "$name")"
    seconds time.txt >>"times-$name"
    peak_kb time.txt >>"memory-$name"
  done
done

echo "gridharvest-stats on $cells cells x $years years ($runs runs each, load $(cut -d' ' -f1-3 /proc/loadavg)); YEARS $ten"
whole=$(median <times-whole)
printf '%-16s %8s %7s %7s %10s\n' command seconds ratio target "peak MB"
status=0
for name in "${names[@]}"; do
  t=$(median <"times-$name")
  mb=$(sort -g "memory-$name" | tail -n 1 | awk '{ printf "%.0f", $1 / 1024 }')
  target=1
  case $name in composite-test | composite-years | composite-every) target=3 ;; esac
  [ "$name" = whole ] && target=-
  ratio=$(awk -v t="$t" -v w="$whole" 'BEGIN { printf "%.2f", (w > 0 ? t / w : 0) }')
  verdict=
  if [ "$target" != - ] && awk -v r="$ratio" -v g="$target" 'BEGIN { exit !(r > g) }'; then
    verdict="  over target"
    status=1
  fi
  [ "$target" = - ] || target="${target}x"
  printf '%-16s %8.2f %7s %7s %10s%s\n' "$name" "$t" "$ratio" "$target" "$mb" "$verdict"
done
exit "$status"
