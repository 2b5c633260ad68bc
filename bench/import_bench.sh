#!/usr/bin/env bash
# Import benchmark on an atlas of real size: builds gridharvest, gridharvest-import and the
# netCDF generator, makes (once) a synthetic atlas as netCDF-3 (classic, uncompressed) and as
# netCDF-4 (deflated, one chunk a year), imports each under /usr/bin/time -v, checks that both
# imports wrote the same files, then runs gridharvest's whole run on the text files that came
# out (every cell, anomalies on, whole file, no export, as bench/series_bench.sh does) and
# prints, from this one sitting, the wall times, their ratios and the peak resident memory
# against the targets: uncompressed import at most 1 x the run, deflated at most 2 x, peak
# memory of an import at most 2 x the values + 64 MB.
#
#   bench/import_bench.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (build folder, default build-bench), WORK (folder of the files, default
# /tmp/gridharvest-bench), RUNS (default 1: on a shared machine, run each program RUNS times and
# keep the fastest run; every figure printed still comes from one single run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-bench}/netcdf-$cells-$years
runs=${RUNS:-1}
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDHARVEST_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target gridharvest gridharvest-import make_bench_netcdf >/dev/null
importer=$build/gridharvest-import
generator=$build/make_bench_netcdf

mkdir -p "$work"
cd "$work"
for kind in classic deflate; do
  if [ ! -s "atlas-$kind.nc" ]; then
    echo "making a synthetic $kind netCDF atlas of $cells cells and $years years in $work"
    "$generator" "atlas-$kind.nc.part" "$cells" "$years" "$kind"
    mv "atlas-$kind.nc.part" "atlas-$kind.nc"
  fi
done


# fastest NAME COMMAND...: runs the command RUNS times under /usr/bin/time -v (standard input
# from answers.txt) and keeps the report of the fastest run as NAME.time.
fastest() {
  local name=$1 best="" this
  shift
  for run in $(seq "$runs"); do
    # Earlier runs' hundreds of MB of output are written back first, not during this run.
    sync
    /usr/bin/time -v -o "$name.try" "$@" < answers.txt > "$name.console" 2> "$name.errors"
    this=$(seconds "$name.try")
    if [ -z "$best" ] || awk -v a="$this" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$this
      mv "$name.try" "$name.time"
    fi
  done
}

# Grid file, longitude first, reconstruction file, NADA, every cell, region mode, anomalies over
# 1901-1980; the whole globe as region, confirmed; whole file; no export; Return at the end.
printf '%s\n' classic-grid.txt 1 classic-recon.txt 1 0 1 t 1901 1980 90.0 -90.0 180.0 -180.0 \
  T n 3 '' > answers.txt

# Read the inputs once so that every run finds them in the page cache.
cat atlas-classic.nc atlas-deflate.nc > /dev/null
fastest import_classic "$importer" --force atlas-classic.nc classic
fastest import_deflate "$importer" --force atlas-deflate.nc deflate
# The header lines name different input files; everything after them must agree.
cmp -s classic-grid.txt deflate-grid.txt &&
  cmp -s <(tail -n +2 classic-recon.txt) <(tail -n +2 deflate-recon.txt) || {
  echo "the two imports wrote different files" >&2
  exit 1
}
cat classic-grid.txt classic-recon.txt > /dev/null
fastest run "$build/gridharvest"

records=$(($(wc -l < classic-recon.txt) - 1))
written=$(wc -l < classic-grid.txt)
awk -v classic="$(seconds import_classic.time)" -v deflate="$(seconds import_deflate.time)" \
    -v run="$(seconds run.time)" -v rss_classic="$(peak_kb import_classic.time)" \
    -v rss_deflate="$(peak_kb import_deflate.time)" -v rss_run="$(peak_kb run.time)" \
    -v cells="$cells" -v years="$years" -v written="$written" -v records="$records" \
    -v classic_mb="$(stat -c %s atlas-classic.nc)" -v deflate_mb="$(stat -c %s atlas-deflate.nc)" \
    -v recon_mb="$(stat -c %s classic-recon.txt)" -v runs="$runs" 'BEGIN {
  values = cells * years * 4                    # bytes of the atlas values as floats
  bound = 2 * values / 1048576 + 64
  printf "atlas: %d cells x %d years; netCDF-3 %.1f MB, netCDF-4 deflated %.1f MB\n",
         cells, years, classic_mb / 1e6, deflate_mb / 1e6
  printf "written: %d cells, %d records, reconstruction file %.1f MB\n",
         written, records, recon_mb / 1e6
  if (runs > 1) printf "fastest of %d runs of each program\n", runs
  printf "import, netCDF-3 uncompressed  %7.2f s  peak %7.1f MB  (%.2f x the run)\n",
         classic, rss_classic / 1024, classic / run
  printf "import, netCDF-4 deflated      %7.2f s  peak %7.1f MB  (%.2f x the run)\n",
         deflate, rss_deflate / 1024, deflate / run
  printf "gridharvest whole run          %7.2f s  peak %7.1f MB\n", run, rss_run / 1024
  printf "memory bound of an import: 2 x %.1f MB of values + 64 MB = %.1f MB\n",
         values / 1048576, bound
  ok = 1
  if (classic > run) { ok = 0; print "target missed: uncompressed import over 1 x the run" }
  if (deflate > 2 * run) { ok = 0; print "target missed: deflated import over 2 x the run" }
  if (rss_classic / 1024 > bound || rss_deflate / 1024 > bound) {
    ok = 0; print "target missed: peak memory of an import over its bound"
  }
  print ok ? "all targets met" : "some targets missed"
}'
