# shellcheck shell=bash
# Shared parts of the tests of the GMT scripts, sourced by them: the skip where the tools are
# missing, a scratch folder with its own HOME and TMPDIR (so that leftovers of GMT sessions and
# work folders can be seen), runs of the program on the sample atlas, and the verdicts.
#
# The sourcing test is called as: TEST PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER

for tool_needed in gmt gs ffmpeg ffprobe python3; do
  if ! command -v "$tool_needed" >/dev/null; then
    echo "SKIPPED: $tool_needed is not installed (apt-get install gmt gmt-gshhg-low ghostscript ffmpeg)"
    exit 77
  fi
done

program=$(realpath "$1")
atlas_tool=$(realpath "$2")
scripts=$(realpath "$3")
checker=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/picture_check.py

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/atlas" "$work/home" "$work/tmp"
"$atlas_tool" "$work/atlas" >/dev/null
# GMT keeps its sessions under HOME, the scripts their work folders under TMPDIR.
export HOME=$work/home TMPDIR=$work/tmp
passed=0
failed=0

# Runs the program in a folder of its own on the sample atlas.
#   run FOLDER REGION_ANSWERS WINDOW_ANSWERS EXPORT_ANSWERS
# REGION_ANSWERS: north, south, east and west, one a line; "" for the whole globe.
run() {
  local folder=$work/$1 region=${2:-$'90.0\n-90.0\n180.0\n-180.0'}
  mkdir -p "$folder"
  cp "$work/atlas"/* "$folder"/
  printf 'grid.txt\n1\nrecon.txt\n1\n%s\n1\nf\n%s\nt\n%s%s\n\n' "${stride:-0}" "$region" "$3" "$4" \
    >"$folder/answers"
  if ! (cd "$folder" && "$program" <answers >console 2>&1); then
    echo "FAILED: the program's run in $1 did not end normally:"
    tail -n 5 "$folder/console"
    exit 1
  fi
}

verdict() {
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
    echo "ok: $2"
  else
    failed=$((failed + 1))
    echo "FAILED: $2"
  fi
}

# Runs a script; on failure shows its error stream and counts a failed verdict. Returns its
# status.
#   draw ABOUT SCRIPT ARGUMENT...
draw() {
  local about=$1 status=0
  shift
  "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 0 ]; then
    verdict failed "$about: exit status $status"
    cat "$work/err"
  elif [ -s "$work/err" ]; then
    verdict failed "$about: messages on the error stream"
    cat "$work/err"
    status=1
  fi
  return "$status"
}

# Nothing left behind by the scripts: no work folder, no GMT session.
no_leftovers() {
  local left
  left=$(find "$work/tmp" "$work/home" -mindepth 1 2>/dev/null | head -n 5)
  if [ -z "$left" ]; then
    verdict ok "$1: no work folder or GMT session left"
  else
    verdict failed "$1: left behind: $left"
  fi
}

# What a refused or failed script left, three names at most: outputs aimed at out-here* in the
# current folder, work folders, GMT sessions.
leftovers() {
  { find out-here* -maxdepth 0; find "$work/tmp" "$work/home" -mindepth 1; } 2>/dev/null |
    head -n 3 || true
}

# Runs every case of the array named CASES, "EXIT|WORDS|SCRIPT ARGUMENT...", from the scripts'
# folder: each must end with status EXIT (1 for an input or output refused, 2 for a wrong
# command line) and a message holding WORDS, and leave nothing (leftovers).
#   expect_refusals CASES
expect_refusals() {
  local -n refusal_cases=$1
  local case wanted words status left
  local -a command
  for case in "${refusal_cases[@]}"; do
    wanted=${case%%|*}
    words=${case#*|}
    words=${words%%|*}
    read -r -a command <<<"${case#*|*|}"
    status=0
    "$scripts/${command[0]}" "${command[@]:1}" >out 2>err || status=$?
    left=$(leftovers)
    if [ "$status" -eq "$wanted" ] && grep -qF -- "$words" err && [ -z "$left" ]; then
      verdict ok "${command[*]}: exit $status, $(head -n 1 err)"
    else
      verdict failed "${command[*]}: exit $status, wanted $wanted, a message naming '$words' and nothing left ($left):"
      cat err
    fi
    rm -rf out-here*
  done
}

# A PNG image, more than its signature and header.
is_picture() {
  [ -f "$1" ] && [ "$(stat -c %s "$1")" -gt 1000 ] && [ "$(head -c 4 "$1" | tail -c 3)" = PNG ]
}

# The number of frames named in a run's frame list.
listed_frames() {
  grep -c . "$1/Gridharvest.lst"
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
