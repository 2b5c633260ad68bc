# shellcheck shell=bash
# Shared parts of the GMT companion scripts, sourced by them (not run on its own): the command
# line (the shared options, each script's own, the checks of their values), a private work
# folder that goes away however the script ends, the frame files of a run laid on a regular
# grid, the map layers that every frame shares, and the composition of the frames with ffmpeg.
#
# The sourcing script sets `tool` (its name as installed, in messages) and `gmt_parts` (the
# folder of this file and of the awk programs and worker script beside it: share/gridharvest
# when installed, scripts/ in the source tree), and runs under `set -euo pipefail`.

# The scripts' version: the project's, CMake's PROJECT_VERSION, which a test holds this equal to.
scripts_version=1.0.0

# An input or output refused: exit 1.
fail() {
  echo "$tool: $*" >&2
  exit 1
}

# The help: the comment block at the top of the calling script, up to its `set -euo pipefail`
# line.
help_text() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

# The usage: the help's lines up to its first empty one.
usage() {
  help_text | sed '/^$/q'
}

# A wrong command line: the message, then the usage, on the error stream; exit 2.
usage_error() {
  echo "$tool: $*" >&2
  usage >&2
  exit 2
}

# The options every script may take, declared by these names (see parse_options).
declare -A SHARED_OPTIONS=([dir]=d/dir=run_folder [output]=o/output=output [force]=/force)
# For the messages: each option's variable, the option as it was given, and its long name.
declare -A option_given=() option_long=()

# parse_options DECLARATION... -- ARGUMENT...: reads the command line by the options the script
# declares. A declaration is one of
#   LETTER/LONG=VARIABLE  an option with a value: -LETTER VALUE, -LETTERVALUE, --LONG VALUE or
#                         --LONG=VALUE sets VARIABLE to VALUE (a VALUE may start with -)
#   LETTER/LONG           a flag: sets the variable LONG (- as _) to 1, else 0; LETTER may be
#                         empty
#   LETTER!HINT           a letter that is no option here: refused as unknown, with HINT
#                         saying what to give instead
#   dir, output, force    the shared options -d/--dir, -o/--output and --force (variables
#                         run_folder, output and force)
# -h/--help (the help on the standard output) and --version are every script's, answered at
# once. An unknown option, an option given twice, an option without its value and an argument
# that is no option are each one usage error.
parse_options() {
  local -A takes=() hints=()
  local declaration names variable
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    declaration=${SHARED_OPTIONS[$1]:-$1}
    shift
    if [[ $declaration == ?!* ]]; then
      hints[-${declaration:0:1}]=${declaration:2}
      continue
    fi
    names=${declaration%%=*}
    if [[ $declaration == *=* ]]; then
      variable="value ${declaration#*=}"
    else
      variable="flag ${names#*/}"
      variable=${variable//-/_}
      printf -v "${variable#flag }" 0
    fi
    [ -z "${names%%/*}" ] || takes[-${names%%/*}]=$variable
    takes[--${names#*/}]=$variable
    option_long[${variable#* }]=--${names#*/}
  done
  shift
  local argument option value given
  while [ $# -gt 0 ]; do
    argument=$1
    shift
    given=0
    case $argument in
      -h | --help) help_text; exit 0 ;;
      --version) echo "$tool $scripts_version"; exit 0 ;;
      --) [ $# -eq 0 ] || usage_error "unexpected argument '$1'"; return 0 ;;
      --*=*) option=${argument%%=*} value=${argument#*=} given=1 ;;
      --*) option=$argument ;;
      -?*) option=${argument:0:2} value=${argument:2} given=$((${#argument} > 2)) ;;
      *) usage_error "unexpected argument '$argument'" ;;
    esac
    variable=${takes[$option]:-}
    if [ -z "$variable" ] || { [ "$given" = 1 ] && [[ $variable == flag* ]]; }; then
      usage_error "unknown option '$argument'${hints[$option]:+: ${hints[$option]}}"
    fi
    variable=${variable#* }
    [ -z "${option_given[$variable]:-}" ] || usage_error "option '$option' given twice"
    option_given[$variable]=$option
    if [[ ${takes[$option]} == flag* ]]; then
      printf -v "$variable" 1
      continue
    fi
    if [ "$given" = 0 ]; then
      [ $# -gt 0 ] || usage_error "$option needs a value"
      value=$1
      shift
    fi
    printf -v "$variable" '%s' "$value"
  done
}

# option_name VARIABLE: the option that sets VARIABLE as it was given (-z or --range), or its long
# name when it was not.
option_name() {
  printf '%s' "${option_given[$1]:-${option_long[$1]}}"
}

is_number() {
  [[ $1 =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]]
}

# need_positive VARIABLE LIMIT WHAT: a number above 0 and at most LIMIT.
need_positive() {
  local value=${!1}
  if ! is_number "$value" || ! awk -v v="$value" -v m="$2" 'BEGIN { exit !(v > 0 && v <= m) }'; then
    usage_error "$(option_name "$1") '$value': $3 must be a number above 0 and at most $2"
  fi
}

# need_count VARIABLE LIMIT WHAT: a whole number from 1 to LIMIT.
need_count() {
  local value=${!1}
  if ! [[ $value =~ ^[0-9]{1,6}$ ]] || [ $((10#$value)) -lt 1 ] || [ $((10#$value)) -gt "$2" ]; then
    usage_error "$(option_name "$1") '$value': $3 must be a whole number from 1 to $2"
  fi
}

# need_range VARIABLE: LOW/HIGH, two numbers with LOW below HIGH. A range written as other tools
# write one, LOW,HIGH or LOW-HIGH, is refused with the form to give instead.
need_range() {
  local value=${!1} low high
  low=${value%%/*} high=${value#*/}
  if [[ $value != */* ]]; then
    if [[ $value == *,* ]] && is_number "${value%%,*}" && is_number "${value#*,}"; then
      usage_error "$(option_name "$1") '$value': a range is written LOW/HIGH: ${value%%,*}/${value#*,}"
    fi
    if [[ $value =~ ^(-?[0-9]*\.?[0-9]+)-(-?[0-9]*\.?[0-9]+)$ ]]; then
      usage_error "$(option_name "$1") '$value': a range is written LOW/HIGH: ${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    fi
  fi
  if [[ $value != */* ]] || ! is_number "$low" || ! is_number "$high" ||
    ! awk -v l="$low" -v h="$high" 'BEGIN { exit !(l < h) }'; then
    usage_error "$(option_name "$1") '$value': give the colour range as LOW/HIGH, two numbers with LOW below HIGH (e.g. -6/6)"
  fi
}

# need_spacing VARIABLE: DX or DX/DY in degrees, each above 0 and at most 90.
need_spacing() {
  local value=${!1} dx dy
  dx=${value%%/*} dy=${value#*/}
  if ! is_number "$dx" || ! is_number "$dy" || [[ $value == */*/* ]] ||
    ! awk -v x="$dx" -v y="$dy" 'BEGIN { exit !(x >= 0.0001 && y >= 0.0001 && x <= 90 && y <= 90) }'; then
    usage_error "$(option_name "$1") '$value': give the grid spacing in degrees as STEP or LON_STEP/LAT_STEP, each from 0.0001 to 90"
  fi
}

# need_run_folder: the folder of -d exists.
need_run_folder() {
  [ -d "$run_folder" ] || fail "$(option_name run_folder) '$run_folder': no such folder"
}

# need_writable_folder FOLDER: the folder of the output (-o), which exists and can be written,
# or can be made (its nearest existing parent can be written). Nothing is made here.
need_writable_folder() {
  local folder=$1 named
  named="$(option_name output) '$1'"
  if [ -e "$folder" ]; then
    [ -d "$folder" ] || fail "$named: not a folder"
  else
    while [ ! -e "$folder" ]; do folder=$(dirname "$folder"); done
    [ -d "$folder" ] || fail "$named: $folder is not a folder"
  fi
  [ -w "$folder" ] || fail "$named: $folder cannot be written"
}

# need_output_file: the output (-o) of a script that writes one file names a file, not a folder
# or a link to one, into which the file would be moved.
need_output_file() {
  if [ -d "$output" ]; then
    local link=
    [ ! -L "$output" ] || link=" (a link to one)"
    fail "$(option_name output) '$output' is a folder$link: name the file to write"
  fi
}

# keep_existing FILE...: the files this run would write. One that exists already is kept, and
# the script ends before drawing anything, unless --force was given; in the words of the
# companion programs. Only a plain file is replaced, even with --force: a picture moved onto
# the name of a folder would land inside it.
keep_existing() {
  local path
  for path in "$@"; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    [ -f "$path" ] || fail "'$path' is not a regular file; it was kept (an output replaces only files)"
    [ "${force:-0}" = 1 ] || fail "'$path' exists; it was kept (use --force to replace it)"
  done
}

need_tools() {
  local name
  for name in "$@"; do
    command -v "$name" >/dev/null || case $name in
      gmt) fail "GMT is not installed (Debian: apt-get install gmt gmt-gshhg-low ghostscript)" ;;
      gs) fail "Ghostscript is not installed (Debian: apt-get install ghostscript)" ;;
      ffmpeg) fail "ffmpeg is not installed (Debian: apt-get install ffmpeg)" ;;
      *) fail "$name is not installed" ;;
    esac
  done
}

# With GMT_SCRIPTS_TIMES=1 in the environment, prints the seconds each stage took (for the
# benchmark).
stage_time() {
  [ "${GMT_SCRIPTS_TIMES:-0}" = 1 ] || return 0
  local now
  now=$(date +%s.%N)
  awk -v t="$tool" -v s="$1" -v a="${stage_start:-$now}" -v b="$now" \
    'BEGIN { printf "%s: %s %.2f s\n", t, s, b - a }' >&2
  stage_start=$now
}

# A private work folder, removed when the script ends in any way. GMT keeps its sessions and
# temporary files there, not under ~/.gmt. Outputs are made in it and moved into place only
# when complete, so a failure leaves nothing half-made. An interrupt or TERM stops the workers
# first (see in_background), so that none of them goes on drawing after the script.
start_work() {
  # GMT takes the folder of its session, in the work folder, from a list of lines.
  [[ ${TMPDIR:-/tmp} != *$'\n'* ]] ||
    fail "TMPDIR '$TMPDIR' holds a newline, and GMT cannot keep its session in such a folder: set TMPDIR to another"
  work=$(mktemp -d "${TMPDIR:-/tmp}/$tool.XXXXXX")
  workers=
  trap 'rm -rf "$work"' EXIT
  trap 'stop_workers; exit 130' INT
  trap 'stop_workers; exit 143' TERM
  export GMT_SESSIONDIR=$work GMT_TMPDIR=$work GMT_SESSION_NAME=${tool%.sh}$$
  stage_start=$(date +%s.%N)
}

# in_background COMMAND...: runs COMMAND (a function, say) in a process of its own and waits for
# it, returning its status. Waiting in `wait` and not in the foreground lets the traps of
# start_work run at once on a signal, instead of after the last worker has finished.
in_background() {
  "$@" &
  workers=$!
  local status=0
  wait "$workers" || status=$?
  workers=
  return "$status"
}

# Stops the workers started by in_background, with every process they started: each is held
# (SIGSTOP) while its children are looked up, so that it starts no new one meanwhile.
stop_workers() {
  [ -n "${workers:-}" ] || return 0
  stop_tree "$workers"
  workers=
}
stop_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1" || true); do stop_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
}

# gmt_step WHAT gmt MODULE ARGUMENT...: one GMT step of drawing WHAT. When it fails the script
# ends at once, naming WHAT and the module, before anything is moved into place. (A step is
# checked here and not by `set -e`, which a `( ... ) || fail` around the steps would switch off.)
gmt_step() {
  local what=$1
  shift
  "$@" || fail "GMT could not draw $what: $1 $2 failed (see above)"
}

# need_own_name LIST LINE NAME: NAME, read from line LINE of LIST, names a file of the run
# folder itself. A name with a folder part (../x.xyz, /abs/x.xyz) would be read from elsewhere,
# and its picture, named after it, written outside the output folder.
need_own_name() {
  [[ $3 != */* ]] || fail "$1 line $2: '$3' has a folder part: a list names files of the run folder alone, whose pictures go into the output folder alone"
}

# need_fresh RUN_FOLDER WHAT FILE...: the FILEs (a list and the files it names) are of the run
# whose table is RUN_FOLDER/Gridharvest.out, if there is one. A run keeps the frame and cell
# plot files it finds in place and leaves a list as it was when it writes no file anew, so a
# file older than the table is an earlier run's. The program writes the table first and the
# rest after it, often within one tick of the file system's clock, so only a file strictly
# older, to the nanosecond, is refused.
need_fresh() {
  local table=$1/Gridharvest.out what=$2 table_time times time i=0 list=$3
  shift 2
  local files=("$@")
  [ -f "$table" ] || return 0
  table_time=$(stat -c %.9Y -- "$table") || fail "cannot read the time of $table"
  table_time=${table_time/./}
  times=$(stat -c %.9Y -- "$@") || fail "cannot read the times of the files of $list"
  for time in $times; do
    # A time before 1970 is older than any table.
    if [[ $time == -* ]] || ((10#${time/./} < 10#$table_time)); then
      fail "${files[i]} is older than Gridharvest.out: $what are from an earlier run"
    fi
    i=$((i + 1))
  done
}

# The frame files of a run: reads RUN_FOLDER/Gridharvest.lst into `frames` (the paths) and
# `titles` (the names without .xyz, the years), after checking that the frames are the run's.
read_frames() {
  local run_folder=$1 list=$1/Gridharvest.lst line name number=0
  [ -d "$run_folder" ] || fail "$(option_name run_folder) '$run_folder': no such folder"
  [ -f "$list" ] || fail "no frame list $list: run the program with export answer 1 there first"
  frames=()
  titles=()
  # One name per line, padded with blanks to 45 characters.
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    name=${line%"${line##*[! ]}"}
    name=${name#"${name%%[! ]*}"}
    [ -n "$name" ] || continue
    need_own_name "$list" "$number" "$name"
    [ -f "$run_folder/$name" ] || fail "$list names $name, which is missing in $run_folder"
    frames+=("$run_folder/$name")
    titles+=("${name%.xyz}")
  done <"$list"
  [ ${#frames[@]} -gt 0 ] || fail "$list names no frame file"
  need_fresh "$run_folder" "the frames" "$list" "${frames[@]}"
}

# Checks every cell line of the frames and lays them on one regular grid of cells. Coordinates
# are handled in ten-thousandths of a degree, the precision of the frame files, so that the
# spacing comes out exactly: the largest step that divides every difference between the
# longitudes (latitudes) present, unless SPACING (DX or DX/DY in degrees) is given. The grid
# reaches about a degree beyond the outer cells and is at least as wide as it is high. Sets
# grid_west grid_north grid_dx grid_dy (ten-thousandths), grid_columns grid_rows.
lay_grid() {
  local spacing=$1 answer
  if [ -t 2 ]; then echo "$tool: reading ${#frames[@]} frame files" >&2; fi
  answer=$(awk -v spacing="$spacing" -f "$gmt_parts/gmt-lay-grid.awk" "${frames[@]}") ||
    fail "the frames cannot be drawn (see above)"
  read -r grid_west grid_north grid_dx grid_dy grid_columns grid_rows <<<"$answer"
}

# The region of the grid in degrees, west/east/south/north.
grid_region() {
  awk -v w="$grid_west" -v n="$grid_north" -v dx="$grid_dx" -v dy="$grid_dy" \
    -v c="$grid_columns" -v r="$grid_rows" \
    'BEGIN { printf "%.4f/%.4f/%.4f/%.4f", w / 1e4, (w + c * dx) / 1e4, (n - r * dy) / 1e4, n / 1e4 }'
}

# Page layout in pixels at `dpi`, from the map width in inches: the map, margins for the
# annotations and the title, and the colour bar below. Every size is even, as video wants.
lay_page() {
  local width=$1
  dpi=${dpi:-160}
  read -r map_px_width map_px_height left_px top_px page_px_width page_px_height <<<"$(
    awk -v w="$width" -v d="$dpi" -v c="$grid_columns" -v r="$grid_rows" -v dx="$grid_dx" -v dy="$grid_dy" '
      function even(v) { v = int(v + 0.5); return v + v % 2 }
      BEGIN {
        mw = even(w * d); mh = even(mw * (r * dy) / (c * dx))
        left = even(0.8 * d); right = even(0.5 * d); top = even(0.9 * d); bottom = even(1.5 * d)
        print mw, mh, left, top, left + mw + right, top + mh + bottom
      }')"
  page_width_in=$(awk -v p="$page_px_width" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  page_height_in=$(awk -v p="$page_px_height" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  map_width_in=$(awk -v p="$map_px_width" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  map_height_in=$(awk -v p="$map_px_height" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  map_x_in=$(awk -v p="$left_px" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  map_y_in=$(awk -v p="$((page_px_height - top_px - map_px_height))" -v d="$dpi" 'BEGIN { printf "%.6f", p / d }')
  # For tests: where the map lies on the page, to find the cells in the pictures.
  if [ -n "${GMT_SCRIPTS_LAYOUT:-}" ]; then
    printf 'region %s\nmap %d %d %d %d\npage %d %d\n' "$(grid_region)" "$left_px" "$top_px" \
      "$map_px_width" "$map_px_height" "$page_px_width" "$page_px_height" >"$GMT_SCRIPTS_LAYOUT"
  fi
}

# The colour scale of every frame: values beyond the range take the end colours.
make_palette() {
  local range=$1
  palette=$work/frames.cpt
  gmt makecpt -Croma -T"$range" -D -Fr >"$palette" || fail "$(option_name value_range) '$range': GMT cannot make a colour scale of it"
}

# gmt_literal VARIABLE TEXT: sets VARIABLE to TEXT written for GMT's text, drawn as it is. GMT
# reads @ as the start of a font or size change (and an argument starting with @ as a file to
# download), a backslash and three digits as a character code, and + in a title as the start of
# a modifier; each of the three is written as its character code.
gmt_literal() {
  local text=${2//\\/\\134}
  text=${text//@/\\100}
  printf -v "$1" '%s' "${text//+/\\053}"
}

# The layer that every frame shares, drawn once with GMT as a transparent PNG of the page:
# coastlines and borders over the map, the map frame and its annotations, and the colour bar
# with end triangles (values beyond the range are drawn in the end colours) and its label.
draw_layer() {
  local label=$1 region common what="the map layer" layer=layer.ps
  region=$(grid_region)
  common=(--PS_MEDIA="${page_width_in}ix${page_height_in}i" --PS_PAGE_ORIENTATION=portrait
    --GMT_HISTORY=false --MAP_FRAME_TYPE=fancy --FORMAT_GEO_MAP=ddd:mmF)
  # In the work folder, under short names of its own: GMT is given no path of the user's.
  pushd "$work" >/dev/null || fail "cannot enter the work folder $work"
  gmt_step "$what" gmt pscoast -R"$region" -JQ"${map_width_in}i" -X"${map_x_in}i" -Y"${map_y_in}i" -Dl \
    -W0.25p,gray30 -N1/0.25p,gray50 -Baf -BWSne "${common[@]}" -K >"$layer"
  gmt_step "$what" gmt psscale -R -J -Cframes.cpt -DJBC+w"$(awk -v w="$map_width_in" 'BEGIN { print w * 0.75 }')"i/0.15i+o0/0.4i+h+e \
    -Baf "${common[@]}" -O -K >>"$layer"
  # The label goes through a file to pstext, which draws one line of text a record.
  gmt_literal label "$label"
  printf '%s\n' "${label//$'\n'/ }" >label.txt
  gmt_step "$what" gmt pstext -R0/1/0/1 -JX"${map_width_in}i/${map_height_in}i" \
    -F+cBC+f16p+jTC -D0/-1.05i -N "${common[@]}" -O >>"$layer" <label.txt
  gmt_step "$what" gmt psconvert "$layer" -TG -E"$dpi" -Qg4 -Qt4 -Flayer
  popd >/dev/null || fail "cannot return from the work folder"
  [ -s "$work/layer.png" ] || fail "GMT drew no map layer"
}

# Colours the frames with GMT, JOBS batches at a time: each frame's cells are laid on the grid,
# the frames of a batch one under the other in an ESRI ASCII grid (which GMT reads through
# GDAL), and one run of GMT's grdimage turns the batch into a PPM image of one pixel per cell,
# in the colours of the palette (nearest neighbour: one cell, one colour, no blending with its
# neighbours); cells without a value and the margin around the cells stay white. A batch holds
# `batch` frames (the last one is filled with empty frames); starting GMT once per batch instead
# of once per frame is what makes this fast. Each batch is gmt-colour-batch.sh, which takes
# what it needs from the environment. Shows the count of frames done on a terminal.
colour_frames() {
  local jobs=$1 count=${#frames[@]} batches
  batch=$(((count + jobs - 1) / jobs))
  [ "$batch" -le 32 ] || batch=32
  batches=$(((count + batch - 1) / batch))
  mkdir "$work/cells"
  # The frames by whole paths, for the batches run in the work folder; each path ends with a
  # null character, which no path holds (a newline may be in one).
  local frame
  for frame in "${frames[@]}"; do
    if [[ $frame == /* ]]; then printf '%s\0' "$frame"; else printf '%s/%s\0' "$PWD" "$frame"; fi
  done >"$work/frame-paths"
  export work batch tool gmt_parts grid_west grid_north grid_dx grid_dy grid_columns grid_rows
  export frame_count=$count
  in_background colour_batches "$jobs" "$batches" || fail "GMT could not colour the frames (see above)"
  if [ -t 2 ]; then echo >&2; fi
  return 0
}

# colour_batches JOBS BATCHES: the batches, JOBS at a time, and the count of frames done.
colour_batches() {
  local shown=0 done_count=0 done_now
  [ -t 2 ] && shown=1
  seq -f '%06g' 0 $(($2 - 1)) | xargs -d '\n' -n 1 -P "$1" bash "$gmt_parts/gmt-colour-batch.sh" |
    while read -r done_now; do
      done_count=$((done_count + done_now))
      if [ "$shown" = 1 ]; then
        printf '\r%s: coloured %d of %d frames' "$tool" "$done_count" "$frame_count" >&2
      fi
    done
}

# Everything the maps of the frames read (read_frames) share, then each frame's cells coloured:
# the work folder made, the grid and page laid out, the palette and the shared layer drawn, the
# cells coloured by JOBS GMT runs at a time.
#   draw_maps GRID_STEP MAP_WIDTH VALUE_RANGE LABEL JOBS
draw_maps() {
  start_work
  lay_grid "$1"
  lay_page "$2"
  make_palette "$3"
  draw_layer "$4"
  stage_time layer
  colour_frames "$5"
  stage_time colouring
}

# The font of the year above each frame: GMT's title font, Helvetica Bold, which Ghostscript
# brings as Nimbus Sans Bold.
title_font() {
  local file
  file=$(fc-match -f '%{file}' 'Nimbus Sans:bold' 2>/dev/null || true)
  [ -f "$file" ] || file=/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf
  [ -f "$file" ] || file=$(fc-match -f '%{file}' 'Sans:bold' 2>/dev/null || true)
  [ -f "$file" ] || fail "no font for the year above the maps (Debian: apt-get install fonts-urw-base35)"
  printf '%s' "$file"
}

# ffmpeg_quote VARIABLE TEXT: sets VARIABLE to TEXT as one token of ffmpeg's option strings
# and command files, taken as it is: in single quotes, each quote in it written '\''.
ffmpeg_quote() {
  printf -v "$1" "'%s'" "${2//\'/\'\\\'\'}"
}

# Puts the frames together with ffmpeg: the batches of cell images cut into frames again, each
# scaled to the map without smoothing (so neighbouring cells meet edge to edge), on a white
# page, under the shared layer, with the frame's title (the year) above the map. KIND is mp4,
# gif or png; OUTPUT the file (mp4, gif) or the printf pattern of the numbered images (png),
# in the work folder and named relative to it.
compose() {
  local kind=$1 output=$2 fps=$3 graph font quoted times i input stats=(-nostats)
  [ -t 2 ] && stats=(-stats)
  if [ -t 2 ]; then echo "$tool: putting the frames together" >&2; fi
  font=$(title_font)
  ln -s "$font" "$work/title-font" || fail "cannot link the title font into $work"
  # The title of frame i from its time i/FPS on (a quarter frame early, against rounding). A
  # title is quoted twice, for the command file and for drawtext's options, and drawn without
  # expansion: a frame named 1850:fontcolor=red is drawn as that text.
  mapfile -t times < <(awk -v count=${#titles[@]} -v r="$fps" \
    'BEGIN { for (n = 0; n < count; n++) printf "%.6f\n", (n > 0 ? (n - 0.25) / r : 0) }')
  for i in "${!titles[@]}"; do
    ffmpeg_quote quoted "${titles[i]}"
    ffmpeg_quote quoted "$quoted"
    printf '%s drawtext reinit text=%s;\n' "${times[i]}" "$quoted"
  done >"$work/titles.cmd"
  # The filter graph and the inputs name only files of the work folder, where ffmpeg runs, by
  # names of its own: no path of the user's reaches a syntax that its characters could break.
  input=(-framerate "$fps/$batch" -i cells/%06d.ppm -i layer.png)
  graph="[0:v]untile=1x$batch,setpts=N/($fps*TB),scale=$map_px_width:$map_px_height:flags=neighbor"
  graph+=",format=rgb24,pad=$page_px_width:$page_px_height:$left_px:$top_px:white[cells];"
  graph+="[cells][1:v]overlay=0:0:format=rgb,sendcmd=f=titles.cmd"
  # The first title comes from the command file, before the first frame is drawn.
  graph+=",drawtext=fontfile=title-font:text=-:expansion=none"
  graph+=":fontsize=$((dpi * 24 / 72)):x=$left_px+($map_px_width-text_w)/2"
  graph+=":y=$top_px-$((dpi * 30 / 100))-text_h"
  local frames_out=(-frames:v "${#frames[@]}")
  pushd "$work" >/dev/null || fail "cannot enter the work folder $work"
  case $kind in
    mp4)
      ffmpeg -hide_banner -loglevel error "${stats[@]}" -y "${input[@]}" \
        -filter_complex "$graph,format=yuv420p" "${frames_out[@]}" -r "$fps" -c:v libx264 -preset fast -crf 20 \
        -pix_fmt yuv420p -movflags +faststart "$output" </dev/null
      ;;
    gif)
      # A palette made from every frame, then the frames in it.
      ffmpeg -hide_banner -loglevel error "${stats[@]}" -y "${input[@]}" \
        -filter_complex "$graph,palettegen=stats_mode=full" palette.png </dev/null &&
        ffmpeg -hide_banner -loglevel error "${stats[@]}" -y "${input[@]}" -i palette.png \
          -filter_complex "${graph}[page];[page][2:v]paletteuse=dither=bayer:bayer_scale=5" \
          "${frames_out[@]}" -r "$fps" -loop 0 "$output" </dev/null
      ;;
    png)
      ffmpeg -hide_banner -loglevel error "${stats[@]}" -y "${input[@]}" \
        -filter_complex "$graph" "${frames_out[@]}" -r "$fps" -start_number 0 -f image2 "$output" </dev/null
      ;;
  esac || fail "ffmpeg could not put the frames together (see above)"
  popd >/dev/null || fail "cannot return from the work folder"
}
