#!/usr/bin/env bash
# Time per frame of the GMT scripts on frames of real size, in one sitting: the frames script as
# it was before the animation script came (one GMT session per map, taken from git at commit
# OLD), the animation script gmt-movie.sh and today's gmt-frames.sh, all on the same FRAMES
# frame files of a run of a synthetic atlas (every cell selected, frames with symbol sizes) and
# with JOBS at a time. Prints the seconds per frame of each and the ratio of the animation's to
# the old maps'. With FULL=1 it then times gmt-movie.sh on every frame of the run.
#
#   bench/gmt_bench.sh [FRAMES]              (default: 40)
#
# Environment: BUILD (build folder, default build), WORK (folder of the atlas and the run,
# default /tmp/gridharvest-gmt-bench), CELLS and YEARS (atlas size, default 11396 and 2006),
# JOBS (default 2), OLD (commit of the old frames script, default 4cf5407), FULL (0 or 1).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-40}
cells=${CELLS:-11396}
years=${YEARS:-2006}
jobs=${JOBS:-2}
old=${OLD:-4cf5407}
build=${BUILD:-$top/build}
work=${WORK:-/tmp/gridharvest-gmt-bench}
run=$work/run-$cells-$years

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target gridharvest make_bench_atlas >/dev/null

if [ ! -s "$run/Gridharvest.lst" ]; then
  echo "making a synthetic atlas of $cells cells and $years years and its frames in $run"
  rm -rf "$run"
  mkdir -p "$run"
  (cd "$run" && "$build/make_bench_atlas" . "$cells" "$years" >/dev/null)
  # The whole globe, every cell, every year; frames with symbol sizes for a 5.5 inch map.
  printf 'grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\nn\n1\n1\n5.5\n\n' \
    >"$run/answers"
  (cd "$run" && "$build/gridharvest" <answers >console 2>&1)
fi

# The last FRAMES frames of the run, where every cell has a value, in a folder of their own.
subset=$work/subset-$count
rm -rf "$subset"
mkdir -p "$subset"
tail -n "$count" "$run/Gridharvest.lst" >"$subset/Gridharvest.lst"
while read -r name; do ln -s "$run/$name" "$subset/$name"; done <"$subset/Gridharvest.lst"
git -C "$top" show "$old:scripts/gmt-frames.sh" >"$work/old-gmt-frames.sh"

now() { date +%s.%N; }
per_frame() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", (b - a) / n }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $count frames of $cells cells, $jobs at a time"
start=$(now)
bash "$work/old-gmt-frames.sh" -d "$subset" -o "$work/old-png" -g 0.5 -j "$jobs" >/dev/null
old_time=$(per_frame "$start" "$(now)" "$count")
echo "old gmt-frames.sh ($old): $old_time s a map"

start=$(now)
"$top/scripts/gmt-movie.sh" -d "$subset" -o "$work/movie.mp4" -j "$jobs" --force >/dev/null
movie_time=$(per_frame "$start" "$(now)" "$count")
echo "gmt-movie.sh:               $movie_time s a frame (MP4 included)"

start=$(now)
"$top/scripts/gmt-frames.sh" -d "$subset" -o "$work/new-png" -j "$jobs" --force >/dev/null
frames_time=$(per_frame "$start" "$(now)" "$count")
echo "gmt-frames.sh:              $frames_time s a map"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v m="$movie_time" -v o="$old_time" 'BEGIN { printf "animation frame / old map: %.2f (target: at most 0.50)\n", m / o }'
rm -rf "$work/old-png" "$work/new-png"

if [ "${FULL:-0}" = 1 ]; then
  frames=$(grep -c . "$run/Gridharvest.lst")
  start=$(now)
  GMT_SCRIPTS_TIMES=1 "$top/scripts/gmt-movie.sh" -d "$run" -o "$work/full.mp4" -j "$jobs" --force >/dev/null
  end=$(now)
  awk -v a="$start" -v b="$end" -v n="$frames" \
    'BEGIN { printf "gmt-movie.sh on all %d frames: %.0f s, %.3f s a frame\n", n, b - a, (b - a) / n }'
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
