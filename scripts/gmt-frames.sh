#!/usr/bin/env bash
# Draws the animation frames of a gridharvest run as PNG maps with GMT: one map per frame file
# named in Gridharvest.lst (export answer 1), each cell a tile coloured by its value, on an
# equidistant cylindrical projection with coastlines, borders, a colour bar and the year above
# the map. All maps share one region and one colour scale, so that they can be played one after
# the other (gmt-movie.sh makes the animation itself in one command).
#
#   scripts/gmt-frames.sh [-d RUN_FOLDER] [-o PNG_FOLDER] [-w MAP_WIDTH] [-g GRID_STEP]
#                         [-z LOW/HIGH] [-l LABEL] [-j JOBS]
#                         [-f FRAME_FILE [-T TITLE] [-p CSV [-P LEVEL]]] [-h]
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
#   -f  draw only this frame file (a composite written by gridharvest-stats composite
#       --frame, or any one frame), as the map NAME.png for the file NAME.xyz; -d is not read
#   -T  the title above the map of -f (default: NAME); not holding ' \ % or ;
#   -p  with -f: the CSV of the composite (gridharvest-stats composite --test): the cells
#       whose p is below the level of -P get a dot
#   -P  the level of -p, above 0 and at most 1 (default: 0.05)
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
frame_file=
frame_title=
p_file=
p_level=0.05
parse_options d=run_folder o=png_folder w=map_width g=grid_step z=value_range l=label j=jobs \
  f=frame_file T=frame_title p=p_file P=p_level -- "$@"

need_positive w "$map_width" 20 "the map width in inches"
[ -z "$grid_step" ] || need_spacing g "$grid_step"
need_range z "$value_range"
need_count j "$jobs" 64 "the number of GMT runs at a time"
[ -d "$run_folder" ] || fail "-d '$run_folder': no such folder"
png_folder=${png_folder:-$run_folder/png}
need_writable_folder o "$png_folder"
if [ -n "$frame_file" ]; then
  [ -f "$frame_file" ] || fail "-f '$frame_file': no such file"
  frame_name=$(basename "$frame_file")
  frame_name=${frame_name%.xyz}
  frame_title=${frame_title:-$frame_name}
  case $frame_title in
    *"'"* | *\\* | *%* | *";"*) fail "-T '$frame_title': a title may not hold ' \\ % or ;" ;;
  esac
  # The one frame in place of the run's frame list; the title quoted for ffmpeg's drawtext.
  read_frames() {
    frames=("$frame_file")
    titles=("'$frame_title'")
  }
elif [ -n "$frame_title" ]; then
  fail "-T '$frame_title': a title is given to the one frame of -f"
fi
if [ -n "$p_file" ]; then
  [ -n "$frame_file" ] || fail "-p '$p_file': marks the cells of one frame, given with -f"
  [ -f "$p_file" ] || fail "-p '$p_file': no such file"
  head -n 1 "$p_file" | tr -d '\r' | tr , '\n' | grep -qx p ||
    fail "-p '$p_file': no p column in its first line (gridharvest-stats composite --test)"
fi
if ! is_number "$p_level" || ! awk -v v="$p_level" 'BEGIN { exit !(v > 0 && v <= 1) }'; then
  fail "-P '$p_level': the level of p must be a number above 0 and at most 1"
fi
need_tools gmt gs ffmpeg

draw_maps "$run_folder" "$grid_step" "$map_width" "$value_range" "$label" "$jobs"
mkdir "$work/png"
compose png "$work/png/%06d.png" 8
if [ -n "$frame_file" ]; then
  map=$work/png/000000.png
  if [ -n "$p_file" ]; then
    # The cells whose p is below the level, from the CSV's lon, lat and p columns.
    awk -F, -v level="$p_level" '
      { sub(/\r$/, "") }
      NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i
                if (!("p" in column) || !("lon" in column) || !("lat" in column)) exit 1
                next }
      $column["p"] != "" && $column["p"] + 0 < level + 0 { print $column["lon"], $column["lat"] }
    ' "$p_file" >"$work/marks" || fail "-p '$p_file': no lon, lat and p columns in its first line"
    dot=$(awk -v w="$map_width_in" -v c="$grid_columns" 'BEGIN { printf "%.4f", 0.35 * w / c }')
    (
      cd "$work"
      gmt psxy marks -R"$(grid_region)" -JQ"${map_width_in}i" -X"${map_x_in}i" -Y"${map_y_in}i" \
        -Sc"${dot}i" -Gblack -W0.25p,white --PS_MEDIA="${page_width_in}ix${page_height_in}i" \
        --PS_PAGE_ORIENTATION=portrait --GMT_HISTORY=false >marks.ps
      gmt psconvert marks.ps -TG -E"$dpi" -Qg4 -Fmarks
      ffmpeg -hide_banner -loglevel error -y -i "$map" -i marks.png \
        -filter_complex "[0:v][1:v]overlay=0:0:format=rgb" marked.png </dev/null
    ) || fail "the cells of $p_file could not be marked (see above)"
    map=$work/marked.png
  fi
  mkdir -p "$png_folder"
  mv -f "$map" "$png_folder/$frame_name.png"
  echo "$tool: $png_folder/$frame_name.png"
  exit 0
fi
# Only complete maps reach the folder, under the names of their frames.
mkdir -p "$png_folder"
for i in "${!frames[@]}"; do
  mv -f "$work/png/$(printf %06d "$i").png" "$png_folder/${titles[$i]}.png"
done
map_word=maps
[ ${#frames[@]} -eq 1 ] && map_word=map
echo "$tool: ${#frames[@]} $map_word in $png_folder"
