# shellcheck shell=bash
# One batch of frames coloured by GMT, for colour_frames in gmt-common.sh (run by xargs, one
# batch a run):  bash gmt-colour-batch.sh BATCH
# Frames BATCH * batch to BATCH * batch + batch - 1 (0-based paths of work/frame-paths, each
# ending with a null character; past the last frame, empty frames) are laid on the grid one
# under the other in work/cells/BATCH.asc and coloured into work/cells/BATCH.ppm with the palette work/frames.cpt. Everything else comes
# from the environment: work batch tool gmt_parts grid_west grid_north grid_dx grid_dy grid_columns grid_rows frame_count.
# Prints the number of real frames coloured. On a failure marks the work folder and exits 1: the
# batches xargs starts after it end at once, and xargs waits for those still running (on a
# worker's status 255 it would exit at once, leaving them running after the script has removed
# the work folder).
# shellcheck disable=SC2154  # the environment sets them
set -euo pipefail
failed() {
  : >"$work/failed"
  exit 1
}
trap failed ERR
[ ! -e "$work/failed" ] || exit 1
first=$((10#$1 * batch))
# In the cells folder, under names of its own: GMT is given no path of the user's.
cd "$work/cells"
cells=$1
mapfile -d '' -t frame_paths <"$work/frame-paths"
{
  printf 'ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -99999\n' \
    "$grid_columns" $((grid_rows * batch))
  for ((i = first; i < first + batch; i++)); do
    frame=${frame_paths[i]:-/dev/null}
    awk -v west="$grid_west" -v north="$grid_north" -v dx="$grid_dx" -v dy="$grid_dy" \
      -v columns="$grid_columns" -v rows="$grid_rows" -f "$gmt_parts/gmt-frame-grid.awk" "$frame"
  done
} >"$cells.asc"
size=$(awk -v c="$grid_columns" -v r="$((grid_rows * batch))" 'BEGIN { printf "%.2fi/%.2fi", c / 100, r / 100 }')
if ! gmt grdimage "$cells.asc=gd" -C../frames.cpt -JX"$size" -E100 -nn -A"$cells.ppm" --GMT_HISTORY=false; then
  echo "$tool: GMT could not colour frames $first and on: gmt grdimage failed (see above)" >&2
  failed
fi
rm -f "$cells.asc"
[ -s "$cells.ppm" ] || { echo "GMT drew no image of frames $first and on" >&2; failed; }
last=$((first + batch))
[ "$last" -le "$frame_count" ] || last=$frame_count
echo "$((last - first))"
