#!/usr/bin/env bash
# Exports on an atlas of real size (every cell selected, every year) against their input/output
# floor. Export 1 (the animation frames with symbol sizes: one file per year) and export 2 (the
# cell plot files: one per cell) are each timed as the whole run with the export minus the same
# run without it; the floor is the time io_floor takes to create the same files and write the
# same bytes from buffers read in before its clock starts. Runs and floors alternate, ROUNDS
# times; the medians give the ratio, which must stay at or below 2.5. A run and a floor write
# alike: each into a folder of its own, made empty just before (never over the files of an
# earlier round), after the files of earlier rounds are removed and the disk synced.
#
#   bench/exports_bench.sh [ROUNDS]            (default: 5)
#
# Environment: BUILD (build folder, default build-bench), WORK (folder of the atlas and the
# runs, default /tmp/gridharvest-bench), CELLS and YEARS (atlas size, default 11396 and 2006),
# PROGRAM (the program to time, default the one built there, e.g. an earlier build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
cells=${CELLS:-11396}
years=${YEARS:-2006}
build=${BUILD:-$top/build-bench}
work=${WORK:-/tmp/gridharvest-bench}
atlas=$work/atlas-$cells-$years
runs=$work/exports
program=$(realpath -m "${PROGRAM:-$build/gridharvest}")

cmake -S "$top" --preset bench -B "$build" >/dev/null
cmake --build "$build" -j2 --target gridharvest make_bench_atlas io_floor >/dev/null

mkdir -p "$atlas"
if [ ! -s "$atlas/recon.txt" ] || [ ! -s "$atlas/grid.txt" ]; then
  echo "making a synthetic atlas of $cells cells and $years years in $atlas"
  (cd "$atlas" && "$build/make_bench_atlas" . "$cells" "$years")
fi
cat "$atlas/recon.txt" "$atlas/grid.txt" >/dev/null  # into the page cache

now() { date +%s.%N; }

# A fresh, empty folder $runs/NAME for one measurement: whatever an earlier round left is
# removed first, and the disk synced, so that no measurement pays for another's files.
fresh() {
  local folder=$runs/$1
  rm -rf "$folder"
  mkdir -p "$folder"
  sync
}

# One run in a fresh folder: the whole globe, every cell, whole file, then the export answers.
# Prints its wall time in seconds.
run() {
  local folder=$runs/$1
  shift
  fresh "${folder##*/}"
  ln -s "$atlas/grid.txt" "$atlas/recon.txt" "$folder/"
  printf '%s\n' grid.txt 1 recon.txt 1 0 1 f 90.0 -90.0 180.0 -180.0 T n "$@" '' \
    >"$folder/answers.txt"
  sync
  local start end
  start=$(now)
  (cd "$folder" && "$program" <answers.txt >console.txt 2>errors.txt)
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# The floor of the files named in NAMES, taken from the folder of a run, written into the fresh
# folder FLOOR.
floor() {
  local names=$1 source=$runs/$2 target=$runs/$3
  fresh "$3"
  "$build/io_floor" "$names" "$source" "$target" | awk '{ print $1 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

base=()
frames=()
frames_floor=()
cells_run=()
cells_floor=()
printf '%-6s %9s %9s %9s %9s %9s\n' round base export1 floor1 export2 floor2
for round in $(seq "$rounds"); do
  b=$(run base 3)
  f=$(run frames 1 1 5.5)
  (cd "$runs/frames" && ls | grep -E '^-?[0-9]+\.xyz$') >"$runs/frames.names"
  ff=$(floor "$runs/frames.names" frames floor-frames)
  rm -rf "$runs/frames" "$runs/floor-frames"
  c=$(run cells 2)
  (cd "$runs/cells" && ls | grep -E '\.xyz$') >"$runs/cells.names"
  cf=$(floor "$runs/cells.names" cells floor-cells)
  rm -rf "$runs/cells" "$runs/floor-cells"
  base+=("$b")
  frames+=("$(awk -v r="$f" -v b="$b" 'BEGIN { printf "%.3f", r - b }')")
  frames_floor+=("$ff")
  cells_run+=("$(awk -v r="$c" -v b="$b" 'BEGIN { printf "%.3f", r - b }')")
  cells_floor+=("$cf")
  printf '%-6s %9s %9s %9s %9s %9s\n' "$round" "$b" "${frames[-1]}" "$ff" "${cells_run[-1]}" "$cf"
done
rm -rf "$runs/base"

frame_files=$(wc -l <"$runs/frames.names")
cell_files=$(wc -l <"$runs/cells.names")
verdict=0
report() {
  local what=$1 export_time=$2 floor_time=$3 files=$4
  awk -v w="$what" -v e="$export_time" -v f="$floor_time" -v n="$files" 'BEGIN {
    r = e / f
    printf "%-28s %6d files  export %7.3f s  floor %7.3f s  ratio %5.2f  %s\n", w, n, e, f, r,
           r <= 2.5 ? "(target <= 2.5: met)" : "(target <= 2.5: MISSED)"
    exit r <= 2.5 ? 0 : 1
  }' || verdict=1
}
echo "medians of $rounds rounds:"
report "export 1 (frames, sizes)" "$(median "${frames[@]}")" "$(median "${frames_floor[@]}")" \
  "$frame_files"
report "export 2 (cell plot files)" "$(median "${cells_run[@]}")" \
  "$(median "${cells_floor[@]}")" "$cell_files"
exit $verdict
