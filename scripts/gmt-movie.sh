#!/usr/bin/env bash
# Makes an animation of a gridharvest run in one command: one video frame per frame file named
# in Gridharvest.lst (export answer 1), in the order of the list, each a map of the cells
# coloured by their value on an equidistant cylindrical projection, with coastlines, borders,
# a colour bar and the year above the map. Every frame has the same region and colour scale.
# Writes an MP4 (H.264, yuv420p, even size: it plays in common players and slide tools) or,
# when FILE ends in .gif, an animated GIF.
#
#   scripts/gmt-movie.sh [-d RUN_FOLDER] [-o FILE] [-r FPS] [-w MAP_WIDTH] [-g GRID_STEP]
#                        [-z LOW/HIGH] [-l LABEL] [-j JOBS] [-h]
#
#   -d  folder of the run, holding Gridharvest.lst and the frame files (default: .)
#   -o  the animation to write, ending in .mp4 or .gif (default: RUN_FOLDER/Gridharvest.mp4)
#   -r  frames per second (default: 8)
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
# column (frames written with symbol sizes) is not needed for that and is not read.
set -euo pipefail
tool=gmt-movie
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
output=
fps=8
map_width=6
grid_step=
value_range=-6/6
label=PDSI
jobs=$(nproc 2>/dev/null || echo 2)
parse_options d=run_folder o=output r=fps w=map_width g=grid_step z=value_range l=label j=jobs -- "$@"

need_positive r "$fps" 120 "the frame rate"
need_positive w "$map_width" 20 "the map width in inches"
[ -z "$grid_step" ] || need_spacing g "$grid_step"
need_range z "$value_range"
need_count j "$jobs" 64 "the number of GMT runs at a time"
[ -d "$run_folder" ] || fail "-d '$run_folder': no such folder"
output=${output:-$run_folder/Gridharvest.mp4}
case ${output,,} in
  *.gif) kind=gif ;;
  *.mp4) kind=mp4 ;;
  *) fail "-o '$output': the animation's name must end in .mp4 or .gif" ;;
esac
output_folder=$(dirname "$output")
[ -d "$output_folder" ] || fail "-o '$output': there is no folder $output_folder"
[ -w "$output_folder" ] || fail "-o '$output': the folder $output_folder cannot be written"
need_tools gmt gs ffmpeg

draw_maps "$run_folder" "$grid_step" "$map_width" "$value_range" "$label" "$jobs"
compose "$kind" "$work/movie.$kind" "$fps"
stage_time encoding
mv -f "$work/movie.$kind" "$output"
frame_word=frames
[ ${#frames[@]} -eq 1 ] && frame_word=frame
echo "$tool: ${#frames[@]} $frame_word, ${page_px_width}x$page_px_height pixels, in $output"
