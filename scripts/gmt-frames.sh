#!/usr/bin/env bash
# Draws the animation frames of a gridharvest run as PNG maps with GMT: one map per frame file
# named in Gridharvest.lst (export answer 1), each cell a tile coloured by its value, on an
# equidistant cylindrical projection with coastlines, borders, a colour bar and the year above
# the map. All maps share one region and one colour scale, so that they can be played one after
# the other (gmt-movie.sh makes the animation itself in one command).
#
#   scripts/gmt-frames.sh [-d RUN_FOLDER] [-o PNG_FOLDER] [-w MAP_WIDTH] [-g GRID_STEP]
#                         [-z LOW/HIGH] [-l LABEL] [-j JOBS] [-h]
#
#   -d  folder of the run, holding Gridharvest.lst and the frame files (default: .)
#   -o  folder for the maps, one YEAR.png per frame, made when missing
#       (default: RUN_FOLDER/png)
#   -w  map width in inches, at 160 pixels an inch (default: 6)
#   -g  grid spacing in degrees, STEP or LON_STEP/LAT_STEP (default: worked out from the
#       coordinates of the cells)
#   -z  value range of the colour scale; values beyond it take the end colours (default: -6/6)
#   -l  label of the colour bar (default: PDSI)
#   -j  GMT runs at the same time, each colouring a batch of frames (default: the number
#       of processors)
#   -h  show this help
#
# Each cell is drawn as a tile of the grid spacing, so neighbouring cells meet. A Weight
# column (frames written with symbol sizes) is not needed for that and is not read. Frames
# from different runs may be mixed: each line of a frame is looked at on its own.
set -euo pipefail
tool=gmt-frames
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
png_folder=
map_width=6
grid_step=
value_range=-6/6
label=PDSI
jobs=$(nproc 2>/dev/null || echo 2)
parse_options d=run_folder o=png_folder w=map_width g=grid_step z=value_range l=label j=jobs -- "$@"

need_positive w "$map_width" 20 "the map width in inches"
[ -z "$grid_step" ] || need_spacing g "$grid_step"
need_range z "$value_range"
need_count j "$jobs" 64 "the number of GMT runs at a time"
[ -d "$run_folder" ] || fail "-d '$run_folder': no such folder"
png_folder=${png_folder:-$run_folder/png}
need_writable_folder o "$png_folder"
need_tools gmt gs ffmpeg

draw_maps "$run_folder" "$grid_step" "$map_width" "$value_range" "$label" "$jobs"
mkdir "$work/png"
compose png "$work/png/%06d.png" 8
# Only complete maps reach the folder, under the names of their frames.
mkdir -p "$png_folder"
for i in "${!frames[@]}"; do
  mv -f "$work/png/$(printf %06d "$i").png" "$png_folder/${titles[$i]}.png"
done
map_word=maps
[ ${#frames[@]} -eq 1 ] && map_word=map
echo "$tool: ${#frames[@]} $map_word in $png_folder"
