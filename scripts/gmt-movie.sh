#!/usr/bin/env bash
# usage: gmt-movie.sh [-d RUN_FOLDER] [-o FILE] [--force] [-r FPS] [-w WIDTH] [-g STEP]
#                     [-z LOW/HIGH] [-l LABEL] [-j JOBS]
#
# Makes an animation of a gridharvest run in one command: one video frame per frame file named
# in Gridharvest.lst (export answer 1), in the order of the list, each a map of the cells
# coloured by their value on an equidistant cylindrical projection, with coastlines, borders,
# a colour bar and the year above the map. Every frame has the same region and colour scale.
# Writes an MP4 (H.264, yuv420p, even size: it plays in common players and slide tools) or,
# when FILE ends in .gif, an animated GIF.
#
#   -d, --dir RUN_FOLDER    folder of the run, holding Gridharvest.lst and the frame files
#                           (default: .)
#   -o, --output FILE       the animation to write, ending in .mp4 or .gif
#                           (default: RUN_FOLDER/Gridharvest.mp4)
#       --force             replace FILE if it exists (without it, an existing FILE is kept
#                           and nothing is drawn)
#   -r, --rate FPS          frames per second (default: 8)
#   -w, --width WIDTH       map width in inches, at 160 pixels an inch (default: 6)
#   -g, --grid-step STEP    grid spacing in degrees, STEP or LON_STEP/LAT_STEP (default:
#                           worked out from the coordinates of the cells)
#   -z, --range LOW/HIGH    value range of the colour scale; values beyond it take the end
#                           colours (default: -6/6)
#   -l, --label LABEL       label of the colour bar (default: PDSI)
#   -j, --jobs JOBS         GMT runs at the same time, each colouring a batch of frames
#                           (default: the number of processors)
#   -h, --help              show this help
#       --version           show the version
#
# Each cell is drawn as a tile of the grid spacing, so neighbouring cells meet. A Weight
# column (frames written with symbol sizes) is not needed for that and is not read.
#
# The frames must be the run's: when Gridharvest.lst or a frame file it names is older than
# Gridharvest.out, the script stops, as a run again in the same folder keeps the frame files
# that are there (copy a run with its files' times: cp -a). The list names files of the run
# folder itself; a name with a folder part is refused.
#
# Exit status: 0 when the animation was written, 1 when an input or the output was refused or
# GMT or ffmpeg failed, 2 for a wrong command line.
set -euo pipefail
tool=gmt-movie.sh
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
parse_options dir output force r/rate=fps w/width=map_width g/grid-step=grid_step \
  z/range=value_range l/label=label j/jobs=jobs -- "$@"

need_positive fps 120 "the frame rate"
need_positive map_width 20 "the map width in inches"
[ -z "$grid_step" ] || need_spacing grid_step
need_range value_range
need_count jobs 64 "the number of GMT runs at a time"
output=${output:-$run_folder/Gridharvest.mp4}
case ${output,,} in
  *.gif) kind=gif ;;
  *.mp4) kind=mp4 ;;
  *) usage_error "$(option_name output) '$output': the animation's name must end in .mp4 or .gif" ;;
esac
need_output_file
need_run_folder
output_folder=$(dirname "$output")
[ -d "$output_folder" ] || fail "$(option_name output) '$output': there is no folder $output_folder"
[ -w "$output_folder" ] || fail "$(option_name output) '$output': the folder $output_folder cannot be written"
read_frames "$run_folder"
keep_existing "$output"
need_tools gmt gs ffmpeg

draw_maps "$grid_step" "$map_width" "$value_range" "$label" "$jobs"
compose "$kind" "movie.$kind" "$fps"
stage_time encoding
mv -f "$work/movie.$kind" "$output"
frame_word=frames
[ ${#frames[@]} -eq 1 ] && frame_word=frame
echo "$tool: ${#frames[@]} $frame_word, ${page_px_width}x$page_px_height pixels, in $output"
