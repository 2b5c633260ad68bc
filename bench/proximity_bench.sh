#!/usr/bin/env bash
# Whole-run benchmark of proximity selection: the program in proximity mode with 12000 sites on
# an atlas grid of real size and a reconstruction file of one record, as a whole process, against
# the exhaustive nearest-cell search alone on the same grid and sites (tools/nearest_exhaustive).
# Both run RUNS times, alternately; the medians are printed with their ratio, and the FOUND
# lines of the program are checked against the exhaustive search's choice. Where strace is
# installed, one more run of the program counts its console writes and its madvise calls and
# the time they take in the kernel (strace slows that run; its time is not used).
#
#   bench/proximity_bench.sh [SITES [CELLS]]     (defaults: 12000 sites, 11396 cells)
#
# Environment: BUILD (build folder, default build-bench), WORK (folder of the atlas and the run,
# default /tmp/gridharvest-bench), RUNS (default 3), SPREAD (land: sites within a degree of a
# cell, as a tree-ring network has them, the default; domain: sites anywhere in the NADA box),
# GRIDHARVEST_THREADS (passed on to the program).
#
# On a shared machine every figure is noisy: the processor times are printed beside the clock
# times, and the medians of alternating runs are what to quote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sites=${1:-12000}
cells=${2:-11396}
runs=${RUNS:-3}
spread=${SPREAD:-land}
build=$(realpath -m "${BUILD:-$top/build-bench}")
work=${WORK:-/tmp/gridharvest-bench}/proximity-$cells-$sites-$spread

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target gridharvest make_bench_atlas nearest_exhaustive >/dev/null

mkdir -p "$work"
cd "$work"
if [ ! -s grid.txt ] || [ ! -s recon.txt ]; then
  "$build/make_bench_atlas" . "$cells" 1 >/dev/null
fi
if [ ! -s sites.txt ]; then
  # One header line, then longitude and latitude with three decimals, from a seeded generator.
  awk -v count="$sites" -v spread="$spread" 'BEGIN { srand(2024) }
    { longitude[NR] = $1; latitude[NR] = $2 }
    END {
      print "  longitude latitude"
      for (i = 0; i < count; i++) {
        if (spread == "domain") {
          x = -170.5 + 117.25 * rand(); y = 15.25 + 67.5 * rand()
        } else {
          n = 1 + int(rand() * NR)
          x = longitude[n] - 1 + 2 * rand(); y = latitude[n] - 1 + 2 * rand()
        }
        printf "%10.3f %9.3f\n", x, y
      }
    }' grid.txt > sites.txt
fi
# Grid file longitude first, one-record reconstruction file, NADA, every cell, proximity, no
# anomalies; the site file with one header line, longitude first; whole file; no export.
printf '%s\n' grid.txt 1 recon.txt 1 0 2 f sites.txt 1 1 n 3 '' > answers.txt
cat grid.txt sites.txt recon.txt > /dev/null

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
program_wall=() program_cpu=() search_wall=() search_cpu=()
for run in $(seq "$runs"); do
  /usr/bin/time -f '%e %U %S' -o program_time.txt "$build/gridharvest" < answers.txt \
    > console.txt 2> errors.txt
  program_wall+=("$(awk '{ print $1 }' program_time.txt)")
  program_cpu+=("$(awk '{ print $2 + $3 }' program_time.txt)")
  "$build/nearest_exhaustive" grid.txt sites.txt 1 found.txt > search_time.txt
  search_wall+=("$(awk '{ print $1 }' search_time.txt)")
  search_cpu+=("$(awk '{ gsub(/[()]/, ""); print $4 }' search_time.txt)")
done

verdict=0
if ! grep 'FOUND >' console.txt | cmp -s - found.txt; then
  echo "the program's FOUND lines differ from the exhaustive search's"
  verdict=1
fi
found=$(grep -c 'FOUND >' console.txt || true)

if command -v strace >/dev/null; then
  strace -f -c -e trace=write,madvise -o strace.txt "$build/gridharvest" < answers.txt \
    > /dev/null 2>&1
  awk '$NF == "write" || $NF == "madvise" {
         printf "  %-8s %6d calls, %.3f s in the kernel (as strace counts it)\n", $NF, $4, $2 }' \
    strace.txt
fi

awk -v pw="$(median "${program_wall[@]}")" -v pc="$(median "${program_cpu[@]}")" \
    -v sw="$(median "${search_wall[@]}")" -v sc="$(median "${search_cpu[@]}")" \
    -v runs="$runs" -v cells="$cells" -v sites="$sites" -v found="$found" \
    -v threads="${GRIDHARVEST_THREADS:-default}" -v verdict="$verdict" 'BEGIN {
  printf "grid of %d cells, %d sites (%d found), reconstruction file of one record\n",
         cells, sites, found
  printf "medians of %d alternating runs; threads: %s\n", runs, threads
  printf "whole program, proximity run   %7.3f s  (processor %.3f s)\n", pw, pc
  printf "exhaustive search alone        %7.3f s  (processor %.3f s)\n", sw, sc
  printf "ratio exhaustive/program       %7.1f    (processor %.1f)\n", sw / pw, sc / pc
  ok = (verdict == 0)
  if (sw / pw < 35) { ok = 0; print "target missed: the whole run is not 35 times faster" }
  print ok ? "target met" : "some targets missed"
  exit !ok
}'
