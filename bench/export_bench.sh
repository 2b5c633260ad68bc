#!/usr/bin/env bash
# gridharvest-export on a run of real size, in one sitting with the run itself: builds the
# program, the export and the atlas generator, makes (once) a synthetic atlas, and then, RUNS
# times in turn, runs gridharvest on it (every cell, anomalies 1901-1980, the extract table and
# the regional average), the export to CSV and the export to netCDF. Prints the median wall times,
# the peak resident memory of each, the ratios to the run and the output sizes, and checks them
# against their targets: --netcdf at most 1 x the run, --csv at most 1.5 x, memory at most twice
# the table's values plus 64 MB.
#
#   bench/export_bench.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (build folder, default build-bench), WORK (folder of the atlas and the run,
# default /tmp/gridharvest-export-bench), RUNS (default 3), GRIDHARVEST_THREADS (passed on).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-export-bench}/atlas-$cells-$years
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

if [ -z "${BUILD:-}" ]; then
  cmake -S "$top" --preset bench -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target gridharvest gridharvest-export make_bench_atlas >/dev/null
program=$build/gridharvest
exporter=$build/gridharvest-export

mkdir -p "$work"
cd "$work"
synthetic_atlas "$cells" "$years"
# Grid file, longitude first, reconstruction file, NADA, every cell, region mode, anomalies over
# 1901-1980; the whole globe as region, confirmed; whole file; the table and the average; Return.
whole_run_answers n 3 >answers.txt
cat recon.txt grid.txt > /dev/null

# Runs a command under /usr/bin/time and appends "wall peak_kb" to the file $1.
timed() {
  local record=$1
  shift
  /usr/bin/time -v -o time.txt "$@" > /dev/null
  echo "$(seconds time.txt) $(peak_kb time.txt)" >> "$record"
}

: > run.txt
: > csv.txt
: > netcdf.txt
for _ in $(seq "${RUNS:-3}"); do
  # Each step's output is written back before the next step starts, not during it.
  rm -f r.csv r-average.csv r.nc
  sync
  timed run.txt "$program" < answers.txt
  sync
  timed csv.txt "$exporter" --csv r.csv
  sync
  timed netcdf.txt "$exporter" --netcdf r.nc --anomalies 1901/1980
done
rows=$(sed -n 1p Gridharvest.out | cut -c9-15)
columns=$(sed -n 2p Gridharvest.out | cut -c9-15)
echo "load during the sitting: $(uptime | sed 's/.*load average: //')"
echo "runs (wall s, peak KB): run $(tr '\n' ';' < run.txt) csv $(tr '\n' ';' < csv.txt)" \
  "netcdf $(tr '\n' ';' < netcdf.txt)"
awk -v run="$(awk '{ print $1 }' run.txt | median)" \
    -v csv="$(awk '{ print $1 }' csv.txt | median)" \
    -v nc="$(awk '{ print $1 }' netcdf.txt | median)" \
    -v csv_kb="$(awk '{ print $2 }' csv.txt | sort -g | tail -1)" \
    -v nc_kb="$(awk '{ print $2 }' netcdf.txt | sort -g | tail -1)" \
    -v rows="$rows" -v years="$((columns - 2))" -v runs="${RUNS:-3}" \
    -v table="$(stat -c %s Gridharvest.out)" -v csv_bytes="$(stat -c %s r.csv)" \
    -v nc_bytes="$(stat -c %s r.nc)" 'BEGIN {
  values = rows * years * 4
  bound = (2 * values) / 1048576 + 64
  printf "run: %d cells x %d years, extract table %.1f MB\n", rows, years, table / 1e6
  printf "median of %d alternating sittings (peak memory: the largest)\n", runs
  printf "gridharvest whole run   %6.2f s\n", run
  printf "export --csv            %6.2f s  %5.2f x the run (target 1.5)  peak %6.1f MB  " \
         "output %.0f MB\n", csv, csv / run, csv_kb / 1024, csv_bytes / 1e6
  printf "export --netcdf         %6.2f s  %5.2f x the run (target 1.0)  peak %6.1f MB  " \
         "output %.0f MB\n", nc, nc / run, nc_kb / 1024, nc_bytes / 1e6
  printf "memory bound: 2 x %.1f MB of values + 64 MB = %.1f MB\n", values / 1048576, bound
  ok = 1
  if (csv > 1.5 * run) { ok = 0; print "target missed: --csv over 1.5 x the run" }
  if (nc > 1.0 * run) { ok = 0; print "target missed: --netcdf over 1 x the run" }
  if (csv_kb / 1024 > bound || nc_kb / 1024 > bound) { ok = 0; print "target missed: memory" }
  print ok ? "all targets met" : "some targets missed"
}'
