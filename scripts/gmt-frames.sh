#!/usr/bin/env bash
# usage: gmt-frames.sh [-d RUN_FOLDER] [-o PNG_FOLDER] [--force] [-w WIDTH] [-g STEP]
#                      [-z LOW/HIGH] [-l LABEL] [-j JOBS]
#                      [-f FRAME_FILE [-T TITLE] [-p CSV [-P LEVEL]]]
#
# Draws the animation frames of a gridharvest run as PNG maps with GMT: one map per frame file
# named in Gridharvest.lst (export answer 1), each cell a tile coloured by its value, on an
# equidistant cylindrical projection with coastlines, borders, a colour bar and the year above
# the map. All maps share one region and one colour scale, so that they can be played one after
# the other (gmt-movie.sh makes the animation itself in one command).
#
#   -d, --dir RUN_FOLDER    folder of the run, holding Gridharvest.lst and the frame files
#                           (default: .)
#   -o, --output PNG_FOLDER folder for the maps, one YEAR.png per frame, made when missing
#                           (default: RUN_FOLDER/png)
#       --force             replace the maps of this run that exist in PNG_FOLDER (without
#                           it, if any exists, all are kept and nothing is drawn)
#   -w, --width WIDTH       map width in inches, at 160 pixels an inch (default: 6)
#   -g, --grid-step STEP    grid spacing in degrees, STEP or LON_STEP/LAT_STEP (default:
#                           worked out from the coordinates of the cells)
#   -z, --range LOW/HIGH    value range of the colour scale; values beyond it take the end
#                           colours (default: -6/6)
#   -l, --label LABEL       label of the colour bar (default: PDSI)
#   -j, --jobs JOBS         GMT runs at the same time, each colouring a batch of frames
#                           (default: the number of processors)
#   -f, --frame FRAME_FILE  draw only this frame file (a composite written by
#                           gridharvest-stats composite --frame, or any one frame), as the map
#                           NAME.png for the file NAME.xyz; the run folder is not read
#   -T, --title TITLE       the title above the map of -f (default: NAME), drawn as it is
#   -p, --pvalues CSV       with -f: the CSV of the composite (gridharvest-stats composite
#                           --test): the cells whose q (the Benjamini-Hochberg adjusted p)
#                           is at most the level of -P get a dot, and the cells without a
#                           mean are grey; a legend names both
#   -P, --p-level LEVEL     the false discovery rate that q is compared with, above 0 and at
#                           most 1 (default: 0.10)
#   -h, --help              show this help
#       --version           show the version
#
# Each cell is drawn as a tile of the grid spacing, so neighbouring cells meet. A Weight
# column (frames written with symbol sizes) is not needed for that and is not read: frames
# with and without it may be mixed, each line of a frame is looked at on its own.
#
# The frames must be the run's: when Gridharvest.lst or a frame file it names is older than
# Gridharvest.out, the script stops, as a run again in the same folder keeps the frame files
# that are there (copy a run with its files' times: cp -a). The list names files of the run
# folder itself; a name with a folder part is refused.
#
# Exit status: 0 when every map was written, 1 when an input or an output was refused or GMT
# or ffmpeg failed, 2 for a wrong command line.
set -euo pipefail
tool=gmt-frames.sh
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
output=
map_width=6
grid_step=
value_range=-6/6
label=PDSI
jobs=$(nproc 2>/dev/null || echo 2)
frame_file=
frame_title=
p_file=
p_level=0.10
parse_options dir output force w/width=map_width g/grid-step=grid_step z/range=value_range \
  l/label=label j/jobs=jobs f/frame=frame_file T/title=frame_title p/pvalues=p_file \
  P/p-level=p_level -- "$@"

need_positive map_width 20 "the map width in inches"
[ -z "$grid_step" ] || need_spacing grid_step
need_range value_range
need_count jobs 64 "the number of GMT runs at a time"
if [ -n "$frame_file" ]; then
  frame_name=$(basename "$frame_file")
  frame_name=${frame_name%.xyz}
  frame_title=${frame_title:-$frame_name}
elif [ -n "$frame_title" ]; then
  usage_error "$(option_name frame_title) '$frame_title': a title is given to the one frame of $(option_name frame_file)"
fi
if [ -n "$p_file" ] && [ -z "$frame_file" ]; then
  usage_error "$(option_name p_file) '$p_file': marks the cells of one frame, given with $(option_name frame_file)"
fi
if ! is_number "$p_level" || ! awk -v v="$p_level" 'BEGIN { exit !(v > 0 && v <= 1) }'; then
  usage_error "$(option_name p_level) '$p_level': the level of q must be a number above 0 and at most 1"
fi
need_run_folder
output=${output:-$run_folder/png}
need_writable_folder "$output"
if [ -n "$frame_file" ]; then
  [ -f "$frame_file" ] || fail "$(option_name frame_file) '$frame_file': no such file"
  # The one frame in place of the run's frame list.
  read_frames() {
    frames=("$frame_file")
    titles=("$frame_title")
  }
fi
if [ -n "$p_file" ]; then
  [ -f "$p_file" ] || fail "$(option_name p_file) '$p_file': no such file"
  head -n 1 "$p_file" | tr -d '\r' | tr , '\n' | grep -qx q ||
    fail "$(option_name p_file) '$p_file': no q column in its first line (gridharvest-stats composite --test)"
fi
read_frames "$run_folder"
if [ -n "$frame_file" ]; then
  keep_existing "$output/$frame_name.png"
else
  pictures=()
  for title in "${titles[@]}"; do pictures+=("$output/$title.png"); done
  keep_existing "${pictures[@]}"
fi
need_tools gmt gs ffmpeg

draw_maps "$grid_step" "$map_width" "$value_range" "$label" "$jobs"
mkdir "$work/png"
compose png png/%06d.png 8
if [ -n "$frame_file" ]; then
  map=$work/png/000000.png
  if [ -n "$p_file" ]; then
    # The cells whose q is at most the level, and those without a mean (as tiles of the grid
    # spacing, in inches), from the CSV's lon, lat, mean and q columns.
    tile=$(awk -v w="$map_width_in" -v h="$map_height_in" -v c="$grid_columns" -v r="$grid_rows" \
      'BEGIN { printf "%.4f %.4f", w / c, h / r }')
    awk -F, -v level="$p_level" -v marks="$work/marks" -v missing="$work/missing" -v tile="$tile" '
      { sub(/\r$/, "") }
      NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i
                if (!("q" in column) || !("lon" in column) || !("lat" in column) ||
                    !("mean" in column)) exit 1
                printf "" >marks; printf "" >missing
                next }
      $column["mean"] == "" { print $column["lon"], $column["lat"], tile >missing }
      $column["q"] != "" && $column["q"] + 0 <= level + 0 { print $column["lon"], $column["lat"] >marks }
    ' "$p_file" || fail "$(option_name p_file) '$p_file': no lon, lat, mean and q columns in its first line"
    dot=$(awk -v w="$map_width_in" -v c="$grid_columns" 'BEGIN { printf "%.4f", 0.35 * w / c }')
    # The legend's text: GMT's Symbol font (@~) has the sign "at most" at octal 243.
    {
      printf 'S 0.1i c %si black 0.25p,white 0.25i q @~\\243@~ %s, false discovery rate\n' \
        "$(awk -v d="$dot" 'BEGIN { printf "%.4f", (d < 0.06 ? 0.06 : d) }')" "$p_level"
      printf 'S 0.1i s 0.1i 170/170/170 0.25p,gray50 0.25i no value\n'
    } >"$work/legend.txt"
    (
      cd "$work"
      common=(-R"$(grid_region)" -JQ"${map_width_in}i" --PS_MEDIA="${page_width_in}ix${page_height_in}i"
        --PS_PAGE_ORIENTATION=portrait --GMT_HISTORY=false)
      gmt psxy missing "${common[@]}" -X"${map_x_in}i" -Y"${map_y_in}i" -Sr \
        --PROJ_LENGTH_UNIT=inch -G170/170/170 -K >marks.ps
      gmt psxy marks "${common[@]}" -Sc"${dot}i" -Gblack -W0.25p,white -O -K >>marks.ps
      gmt pslegend legend.txt "${common[@]}" -DjBL+w2.6i+o0.08i -F+gwhite+p0.5p,gray40 \
        --FONT_ANNOT_PRIMARY=9p -O >>marks.ps
      gmt psconvert marks.ps -TG -E"$dpi" -Qg4 -Fmarks
      ffmpeg -hide_banner -loglevel error -y -i "$map" -i marks.png \
        -filter_complex "[0:v][1:v]overlay=0:0:format=rgb" marked.png </dev/null
    ) || fail "the cells of $p_file could not be marked (see above)"
    map=$work/marked.png
  fi
  mkdir -p "$output"
  mv -f "$map" "$output/$frame_name.png"
  echo "$tool: $output/$frame_name.png"
  exit 0
fi
# Only complete maps reach the folder, under the names of their frames.
mkdir -p "$output"
for i in "${!frames[@]}"; do
  mv -f "$work/png/$(printf %06d "$i").png" "$output/${titles[$i]}.png"
done
map_word=maps
[ ${#frames[@]} -eq 1 ] && map_word=map
echo "$tool: ${#frames[@]} $map_word in $output"
