#!/usr/bin/env bash
# Draws the animation frames of a gridharvest run as PNG maps with GMT: one map per frame file
# named in Gridharvest.lst, each cell a square coloured by its value, on a cylindrical
# (equidistant) projection with coastlines and a colour bar. All maps share one region, so
# that they can be played one after the other.
#
#   scripts/gmt-frames.sh [-d RUN_FOLDER] [-o PNG_FOLDER] [-w MAP_WIDTH] [-g GRID_STEP]
#                         [-z LOW/HIGH] [-l LABEL] [-j JOBS]
#
#   -d  folder of the run, holding Gridharvest.lst and the frame files (default: .)
#   -o  folder for the maps, one YEAR.png per frame (default: RUN_FOLDER/png)
#   -w  map width in inches; give the width answered to the program (default: 5.5)
#   -g  grid spacing in degrees, for the square size of frames without a Weight column
#       (default: 0.5)
#   -z  value range of the colour scale (default: -6/6)
#   -l  label of the colour bar (default: PDSI)
#   -j  maps drawn at the same time (default: 1)
#
# Frames written with symbol sizes carry them in their fourth column, in tenths of an inch:
# on a map of the width answered to the program a cell's square is then 95 % of a cell wide.
# Frames without them get squares of 95 % of the grid spacing. Frames from different runs may
# be mixed: each frame's header line and columns are looked at on its own.
set -euo pipefail

run_folder=.
png_folder=
map_width=5.5
grid_step=0.5
value_range=-6/6
label=PDSI
jobs=1
while getopts "d:o:w:g:z:l:j:h" option; do
  case $option in
    d) run_folder=$OPTARG ;;
    o) png_folder=$OPTARG ;;
    w) map_width=$OPTARG ;;
    g) grid_step=$OPTARG ;;
    z) value_range=$OPTARG ;;
    l) label=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
png_folder=${png_folder:-$run_folder/png}

if ! command -v gmt >/dev/null; then
  echo "gmt-frames: GMT is not installed (Debian: apt-get install gmt gmt-gshhg-low ghostscript)" >&2
  exit 1
fi
list=$run_folder/Gridharvest.lst
if [ ! -f "$list" ]; then
  echo "gmt-frames: no frame list $list: run the program with export answer 1 first" >&2
  exit 1
fi

# The frame names: one per line of the list, padded with blanks to 45 characters.
frames=()
while IFS= read -r line || [ -n "$line" ]; do
  name=${line%"${line##*[! ]}"}
  [ -n "$name" ] && frames+=("$name")
done <"$list"
if [ ${#frames[@]} -eq 0 ]; then
  echo "gmt-frames: $list names no frame" >&2
  exit 1
fi
for name in "${frames[@]}"; do
  if [ ! -f "$run_folder/$name" ]; then
    echo "gmt-frames: $run_folder/$name is listed but missing" >&2
    exit 1
  fi
done

# One region for every map: the cells of all frames, one degree around them. Header lines
# start with blanks and "#"; empty frames hold no cell.
region=$(cd "$run_folder" && awk '
  $1 ~ /^#/ || NF < 3 { next }
  { if (n == 0 || $1 < w) w = $1; if (n == 0 || $1 > e) e = $1
    if (n == 0 || $2 < s) s = $2; if (n == 0 || $2 > north) north = $2; n++ }
  END {
    if (n == 0) exit 1
    s = s - 1 < -90 ? -90 : s - 1; north = north + 1 > 90 ? 90 : north + 1; w -= 1; e += 1
    # A map at least as wide as it is high: a single column of cells stays a readable picture.
    if (e - w < north - s) { middle = (w + e) / 2; w = middle - (north - s) / 2; e = middle + (north - s) / 2 }
    printf "%g/%g/%g/%g", w, e, s, north
  }' "${frames[@]}") || {
  echo "gmt-frames: the frames hold no cell to draw" >&2
  exit 1
}
span=$(awk -v r="$region" 'BEGIN { split(r, b, "/"); print b[2] - b[1] }')

mkdir -p "$png_folder"
png_folder=$(cd "$png_folder" && pwd)
run_folder=$(cd "$run_folder" && pwd)
cpt=$png_folder/frames.cpt
gmt makecpt -Croma -T"$value_range" -D >"$cpt"

# Draws one frame into PNG_FOLDER/YEAR.png.
draw_frame() {
  local name=$1
  local frame=$run_folder/$name
  local year=${name%.xyz}
  local header=() symbols=()
  local first
  first=$(head -n 1 "$frame")
  [[ $first =~ ^[[:space:]]*# ]] && header=(-h1)
  # A Weight column makes five fields on a cell's line: four numbers and the symbol code.
  local fields
  fields=$(awk '$1 !~ /^#/ && NF >= 3 { print NF; exit }' "$frame")
  if [ "${fields:-0}" -ge 5 ]; then
    symbols=(-S -i0,1,2,3+s0.1)
  else
    symbols=(-Ss"$(awk -v w="$map_width" -v g="$grid_step" -v d="$span" \
      'BEGIN { printf "%.4f", 0.95 * w * g / d }')")
  fi
  # Every process draws in a modern-mode session of its own.
  export GMT_SESSION_NAME=gridharvest$BASHPID
  # Each GMT command costs a quarter of a second to start: the map frame comes with the cells.
  gmt begin "$png_folder/$year" png
  gmt plot "$frame" "${header[@]}" "${symbols[@]}" -C"$cpt" -R"$region" -JQ"$map_width"i \
    -Baf -BWSne+t"$year" --PROJ_LENGTH_UNIT=inch
  gmt coast -Dl -W0.25p,gray30 -N1/0.25p,gray50
  gmt colorbar -C"$cpt" -Baf+l"$label"
  gmt end
}
export -f draw_frame
export run_folder png_folder map_width grid_step region span cpt label

printf '%s\n' "${frames[@]}" | xargs -P "$jobs" -I{} bash -c 'draw_frame "$1"' _ {}
echo "gmt-frames: ${#frames[@]} maps in $png_folder"
