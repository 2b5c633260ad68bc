#!/usr/bin/env bash
# gridharvest against the tools a researcher would use instead, on one job: an atlas of NADA's
# size as classic netCDF (11396 land cells x 2006 years, float32, made once by the import
# benchmark's generator), turned into standardised anomalies over 1901-1980 and their regional
# (unweighted) average, three ways:
#   gridharvest  gridharvest-import, then a whole gridharvest run with every cell and anomalies
#                over 1901-1980, writing the extract table and the average;
#   CDO          standardised anomalies over the same years written to netCDF, then the
#                unweighted field average (cdo fldmean,weights=FALSE);
#   xarray       the same in Python, written to netCDF.
# Beside them, gridharvest-extract on the same text pair and settings (its files must equal the
# dialogue's), against the dialogue's whole run (target: at most 1.05 x).
# Each way runs RUNS times (default 3), the three alternating, under /usr/bin/time -v; the
# script prints the median wall time and peak resident memory of each, and gridharvest's time
# against the faster of the two others (target: at most 0.5 x) and the import's peak memory
# against twice the values plus 64 MB.
#
#   bench/peers.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Needs the Debian packages cdo, python3-xarray and python3-netcdf4 (and netcdf-bin, time);
# run by hand, on an otherwise idle machine. Environment: BUILD (build folder, default
# build-bench), WORK (folder of the files, default /tmp/gridharvest-bench), RUNS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-bench}/peers-$cells-$years
runs=${RUNS:-3}
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

for tool in cdo /usr/bin/python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "peers.sh needs $tool (Debian: apt-get install cdo python3-xarray python3-netcdf4 time)" >&2
    exit 2
  }
done
/usr/bin/python3 -c 'import xarray, netCDF4' 2>/dev/null || {
  echo "peers.sh needs xarray and netCDF4 for /usr/bin/python3 (Debian: python3-xarray python3-netcdf4)" >&2
  exit 2
}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDHARVEST_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target gridharvest gridharvest-extract gridharvest-import \
  make_bench_netcdf >/dev/null
importer=$build/gridharvest-import
generator=$build/make_bench_netcdf

mkdir -p "$work"
cd "$work"
if [ ! -s atlas.nc ]; then
  echo "making a synthetic classic netCDF atlas of $cells cells and $years years in $work"
  "$generator" atlas.nc.part "$cells" "$years" classic
  mv atlas.nc.part atlas.nc
fi
# The generator's steps are the years 0, 1, ... (time = year + 0.5): the reference years
# 1901-1980 are the time steps 1902-1981, counted from 1, and the indices 1901-1980 from 0.
first=1901
last=1980

# Grid file, longitude first, reconstruction file, NADA, every cell, region mode, anomalies over
# 1901-1980; the whole globe as region, confirmed; whole file; no export; Return at the end.
printf '%s\n' atlas-grid.txt 1 atlas-recon.txt 1 0 1 t $first $last 90.0 -90.0 180.0 -180.0 \
  T n 3 '' > answers.txt

cat > xarray_job.py <<'EOF'
import sys
import xarray as xr

first, last = int(sys.argv[1]), int(sys.argv[2])
data = xr.open_dataset("atlas.nc", decode_times=False)["pdsi"]
reference = data.isel(time=slice(first, last + 1))
anomalies = (data - reference.mean("time")) / reference.std("time", ddof=1)
anomalies.to_dataset(name="pdsi").to_netcdf("xarray-anomalies.nc")
anomalies.mean(("lat", "lon")).to_dataset(name="pdsi").to_netcdf("xarray-average.nc")
EOF

# timed NAME COMMAND...: one step under /usr/bin/time -v, standard input from answers.txt.
timed() {
  local name=$1
  shift
  /usr/bin/time -v -o "$name.time" "$@" < answers.txt > "$name.console" 2> "$name.errors" || {
    echo "$name failed:" >&2
    cat "$name.errors" >&2
    exit 1
  }
}

cat atlas.nc > /dev/null
: > figures.txt
for run in $(seq "$runs"); do
  # The outputs of the run before are written back first, not during this one.
  rm -f atlas-grid.txt atlas-recon.txt Gridharvest.out Gridharvest.ave ./*-anomalies.nc \
    ./*-average.nc
  rm -rf extracted
  sync
  timed import "$importer" atlas.nc atlas
  timed run "$build/gridharvest"
  sync
  timed extract "$build/gridharvest-extract" --grid atlas-grid.txt --recon atlas-recon.txt \
    --code NADA --region -180/180/-90/90 --anomalies $first/$last -d extracted
  cmp -s Gridharvest.out extracted/Gridharvest.out && cmp -s Gridharvest.ave extracted/Gridharvest.ave || {
    echo "gridharvest-extract wrote other files than the dialogue" >&2
    exit 1
  }
  sync
  timed cdo_anomalies cdo -s -f nc -div -sub atlas.nc -timmean -seltimestep,$((first + 1))/$((last + 1)) atlas.nc \
    -timstd1 -seltimestep,$((first + 1))/$((last + 1)) atlas.nc cdo-anomalies.nc
  timed cdo_average cdo -s -f nc fldmean,weights=FALSE cdo-anomalies.nc cdo-average.nc
  sync
  timed xarray /usr/bin/python3 xarray_job.py $first $last
  echo "$run" \
    "$(seconds import.time)" "$(peak_kb import.time)" "$(seconds run.time)" "$(peak_kb run.time)" \
    "$(seconds cdo_anomalies.time)" "$(peak_kb cdo_anomalies.time)" \
    "$(seconds cdo_average.time)" "$(peak_kb cdo_average.time)" \
    "$(seconds xarray.time)" "$(peak_kb xarray.time)" \
    "$(seconds extract.time)" "$(peak_kb extract.time)" >> figures.txt
done

awk -v runs="$runs" -v cells="$cells" -v years="$years" '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { n++; imp[n] = $2; impm[n] = $3; run[n] = $4; runm[n] = $5; gh[n] = $2 + $4
    cdo[n] = $6 + $8; cdom[n] = ($7 > $9 ? $7 : $9); xa[n] = $10; xam[n] = $11
    ex[n] = $12; exm[n] = $13 }
  END {
    g = median(gh, n); c = median(cdo, n); x = median(xa, n)
    faster = c < x ? c : x
    values_mb = cells * years * 4 / 1048576
    printf "%d runs each, alternating; medians of wall time and peak resident memory\n", n
    printf "  gridharvest  %7.2f s  (import %.2f s, %.0f MB; run %.2f s, %.0f MB)\n", g, median(imp, n), median(impm, n) / 1024, median(run, n), median(runm, n) / 1024
    printf "  CDO          %7.2f s  (%.0f MB)\n", c, median(cdom, n) / 1024
    printf "  xarray       %7.2f s  (%.0f MB)\n", x, median(xam, n) / 1024
    printf "gridharvest / faster peer: %.2f x (target at most 0.5 x)\n", g / faster
    printf "  extract      %7.2f s  (%.0f MB), the dialogue run %.2f s: %.2f x (target at most 1.05 x)\n", median(ex, n), median(exm, n) / 1024, median(run, n), median(ex, n) / median(run, n)
    printf "import peak memory: %.0f MB, limit 2 x %.0f MB of values + 64 MB = %.0f MB\n", median(impm, n) / 1024, values_mb, 2 * values_mb + 64
  }' figures.txt
