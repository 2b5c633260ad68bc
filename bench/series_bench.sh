#!/usr/bin/env bash
# Whole-run benchmark of the series steps on an atlas of real size: builds the program and the
# atlas generator, makes (once) a synthetic atlas, runs the program on scripted answers (every
# cell, anomalies on, whole file, no export) and prints, from that one run, its wall time, its
# peak resident memory and the time of its loading phase; then runs the numpy peer on the same
# files and prints its wall time and the ratio, and checks the figures against their targets.
#
#   bench/series_bench.sh [CELLS [YEARS]]        (defaults: 11396 cells, 2006 years)
#
# Environment: BUILD (build folder, default build-bench), PROGRAM (the program to time, default
# the one built there, e.g. an earlier build to compare with), WORK (folder of the atlas and the
# run, default /tmp/gridharvest-bench), PEER (numpy peer script), PYTHON (python with numpy),
# RUNS (default 3: the two programs run in turn RUNS times, each after a sync; every figure is
# the median of its runs, the peak memory the largest).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cells=${1:-11396}
years=${2:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-bench}/atlas-$cells-$years
peer_script=${PEER:-$top/../shared/bench/numpy_peer.py}
python=${PYTHON:-/usr/bin/python3}
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

build_targets gridharvest make_bench_atlas

mkdir -p "$work"
cd "$work"
synthetic_atlas "$cells" "$years"
recon_bytes=$(stat -c %s recon.txt)
records=$(($(wc -l < recon.txt) - 1))

# Grid file, longitude first, reconstruction file, NADA, every cell, region mode, anomalies over
# 1901-1980; the whole globe as region, confirmed; whole file; no export; Return at the end.
whole_run_answers n 3 >answers.txt

# Read both files once so that both runs find them in the page cache.
cat recon.txt grid.txt > /dev/null

# On a terminal the console writes every line as it ends (on a pipe it holds them back), so the
# program runs with its console on a pseudo-terminal and the moment a line arrives tells when the
# program wrote it: loading runs from the selection summary to the time-window question.
stamp='
import os, pty, subprocess, sys, time, tty
master, screen = pty.openpty()
tty.setraw(screen)
with open("answers.txt", "rb") as answers, open("errors.txt", "wb") as errors:
    program = subprocess.Popen(sys.argv[1:], stdin=answers, stdout=screen, stderr=errors)
os.close(screen)
start, seen = None, b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen = seen[-200:] + chunk
    if start is None and b"Number grids found" in seen:
        start, seen = time.perf_counter(), b""
    elif start is not None and b"confine the time span" in seen:
        print("%.3f" % (time.perf_counter() - start))
        start = None
program.wait()
'
program=${PROGRAM:-$build/gridharvest}
: > runs.txt
: > peer_runs.txt
for run in $(seq "${RUNS:-3}"); do
  # The previous run's 200 MB of output are written back first, not during this run; the two
  # programs take turns, so that a change in the machine's load falls on both.
  sync
  "$python" -c "$stamp" /usr/bin/time -v -o time.txt "$program" > load_seconds.txt
  printf '%s %s %s %s\n' "$(seconds time.txt)" \
    "$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' time.txt)" \
    "$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)" \
    "$(cat load_seconds.txt)" >> runs.txt
  sync
  /usr/bin/time -f %e -o peer_time.txt "$python" "$peer_script" grid.txt recon.txt peer.out \
    > peer.txt
  cat peer_time.txt >> peer_runs.txt
done
wall=$(awk '{ print $1 }' runs.txt | median)
cpu=$(awk '{ print $2 }' runs.txt | median)
rss_kb=$(awk '{ print $3 }' runs.txt | sort -g | tail -1)
load=$(awk '{ print $4 }' runs.txt | median)
peer=$(median < peer_runs.txt)
out_bytes=$(stat -c %s Gridharvest.out)
echo "runs (wall s, processor s, peak KB, loading s): $(tr '\n' ';' < runs.txt)"
echo "peer runs (wall s): $(tr '\n' ' ' < peer_runs.txt)"

awk -v wall="$wall" -v rss="$rss_kb" -v load="$load" -v bytes="$recon_bytes" \
    -v out="$out_bytes" -v cells="$cells" -v records="$records" \
    -v peer="$peer" -v cpu="$cpu" -v runs="${RUNS:-3}" 'BEGIN {
  values = cells * records * 4                 # bytes of values loaded
  rss_mb = rss / 1024; bound_mb = (1.5 * values) / 1048576 + 64
  rate = bytes / 1e6 / load
  printf "atlas: %d cells x %d records, reconstruction file %.1f MB, extract table %.1f MB\n",
         cells, records, bytes / 1e6, out / 1e6
  printf "median of %d alternating runs of each program (peak memory: the largest)\n", runs
  printf "gridharvest wall time   %7.2f s  (processor time %.2f s)\n", wall, cpu
  printf "  loading phase         %7.3f s  (%.0f MB/s of reconstruction text)\n", load, rate
  printf "  peak resident memory  %7.1f MB (bound 1.5 x %.1f MB of values + 64 MB = %.1f MB)\n",
         rss_mb, values / 1048576, bound_mb
  printf "numpy peer wall time    %7.2f s\n", peer
  printf "ratio gridharvest/peer  %7.2f\n", wall / peer
  ok = 1
  if (wall > 0.30 * peer) { ok = 0; print "target missed: whole run over 0.30 x the peer time" }
  if (rate < 700) { ok = 0; print "target missed: loading below 700 MB/s" }
  if (rss_mb > bound_mb) { ok = 0; print "target missed: peak resident memory over its bound" }
  print ok ? "all targets met" : "some targets missed"
}'
