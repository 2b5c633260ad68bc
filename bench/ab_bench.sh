#!/usr/bin/env bash
# One command of a real-size run timed with two builds of the programs, A and B, which differ in
# one fast path: the whole run, the export to CSV, the web page's generator or the netCDF import.
# Makes (once) the synthetic atlas and the run that the command reads, then, RUNS times, runs the
# command with A and with B (A B, then B A: a drift of the machine's load hits both alike), first
# on two processors (`taskset -c $TWO_CORES`, with GRIDHARVEST_THREADS=2) and then on all of them.
# Checks that both builds wrote the same files, and prints the medians of the wall time and of the
# user processor time (what a fast path saves, less swayed by other work on the machine than the
# wall time; the system's time of mapping and writing is the same for both), B's over A's (above
# 1: A is that much faster), and the load average beside them.
#
#   bench/ab_bench.sh COMMAND FOLDER_A FOLDER_B [CELLS [YEARS]]
#       COMMAND: run | csv | view | import          (defaults: 11396 cells, 2006 years)
#
# The folders hold the programs (build folders: a program is found in the folder or below it).
# Environment: WORK (folder of the atlas, default /tmp/gridharvest-bench), RUNS (default 5),
# TWO_CORES (default 13,14: processors that the machine's other work keeps off).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 3 ]; then
  echo "usage: bench/ab_bench.sh run|csv|view|import FOLDER_A FOLDER_B [CELLS [YEARS]]" >&2
  exit 2
fi
command=$1
cells=${4:-11396}
years=${5:-2006}
runs=${RUNS:-5}
two=${TWO_CORES:-13,14}
work=${WORK:-/tmp/gridharvest-bench}/ab-$cells-$years
# shellcheck source=bench/benchlib.sh
source "$top/bench/benchlib.sh"

# The program NAME of build folder $1.
program() {
  local found
  found=$(find "$1" -maxdepth 3 -type f -name "$2" -perm -u+x -print -quit)
  if [ -z "$found" ]; then
    echo "ab_bench.sh: no $2 in $1" >&2
    exit 1
  fi
  (cd "$(dirname "$found")" && echo "$PWD/$2")
}
case $command in
  run) name=gridharvest ;;
  csv) name=gridharvest-export ;;
  view) name=gridharvest-view ;;
  import) name=gridharvest-import ;;
  *)
    echo "ab_bench.sh: the command $command is none of run, csv, view, import" >&2
    exit 2
    ;;
esac
a=$(program "$2" "$name")
b=$(program "$3" "$name")

mkdir -p "$work"
cd "$work"
if [ ! -s recon.txt ] || [ ! -s grid.txt ]; then
  echo "making a synthetic atlas of $cells cells and $years years in $PWD"
  generator=$(program "$2" make_bench_atlas)
  "$generator" . "$cells" "$years"
fi
whole_run_answers n 3 > answers.txt
# The run the export and the page read: every cell, anomalies 1901-1980, both run files.
if [ "$command" = csv ] || [ "$command" = view ]; then
  if [ ! -s run/Gridharvest.out ]; then
    mkdir -p run
    whole=$(program "$2" gridharvest)
    (cd run && ln -sf ../grid.txt ../recon.txt . && "$whole" < ../answers.txt > /dev/null)
  fi
fi
if [ "$command" = import ] && [ ! -s atlas-classic.nc ]; then
  generator=$(program "$2" make_bench_netcdf)
  "$generator" atlas-classic.nc.part "$cells" "$years" classic
  mv atlas-classic.nc.part atlas-classic.nc
fi

# Runs the command with program $2 in folder $1 (made afresh each time, its files written
# there); prints the wall seconds and the user processor seconds it took.
timed() {
  local folder=$1 binary=$2
  shift 2
  rm -rf "$folder"
  mkdir -p "$folder"
  cd "$folder"
  case $command in
    run) ln -s ../grid.txt ../recon.txt ../answers.txt . ;;
    csv | view) find ../run -maxdepth 1 -type f -name 'Gridharvest*' -exec ln -s {} . \; ;;
    import) ln -s ../atlas-classic.nc . ;;
  esac
  sync
  local clock=(/usr/bin/time -f '%e %U %S' -o ../time.txt)
  case $command in
    run) "$@" "${clock[@]}" "$binary" < answers.txt > console.txt ;;
    csv) "$@" "${clock[@]}" "$binary" --csv r.csv ;;
    view) "$@" "${clock[@]}" "$binary" -d . -o page.html 2> errors.txt ;;
    import) "$@" "${clock[@]}" "$binary" atlas-classic.nc atlas ;;
  esac
  cd ..
  awk '{ printf "%.3f %.3f\n", $1, $2 }' time.txt
}

cat recon.txt grid.txt > /dev/null
: > times.txt
for run in $(seq "$runs"); do
  for cores in 2 all; do
    if [ "$cores" = 2 ]; then
      limit=(env GRIDHARVEST_THREADS=2 taskset -c "$two")
    else
      limit=(env)
    fi
    order="A B"
    if [ $((run % 2)) = 0 ]; then order="B A"; fi
    for side in $order; do
      if [ "$side" = A ]; then binary=$a; else binary=$b; fi
      echo "$cores $side $(timed "out-$side" "$binary" "${limit[@]}")" >> times.txt
    done
  done
  # Byte for byte the same files from both builds (the page names no build).
  if ! diff -r out-A out-B > /dev/null; then
    echo "ab_bench.sh: the builds wrote different files (out-A, out-B in $PWD)" >&2
    exit 1
  fi
done

echo "$command of $cells cells x $years years, median of $runs runs in turn;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "A: $a"
echo "B: $b"
for cores in 2 all; do
  label=$([ "$cores" = 2 ] && echo "2 cores ($two)" || echo "all $(nproc) cores")
  for column in 3 4; do
    ta=$(awk -v c="$cores" -v k="$column" '$1 == c && $2 == "A" { print $k }' times.txt | median)
    tb=$(awk -v c="$cores" -v k="$column" '$1 == c && $2 == "B" { print $k }' times.txt | median)
    awk -v l="$label" -v a="$ta" -v b="$tb" -v what="$([ "$column" = 3 ] && echo wall || echo user)" \
      'BEGIN { printf "%-18s %-4s  A %7.3f s   B %7.3f s   B/A %5.2f\n", l, what, a, b, b / a }'
  done
done
