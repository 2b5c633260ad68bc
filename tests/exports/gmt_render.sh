#!/usr/bin/env bash
# Draws the export files of real runs of the program with the GMT companion scripts: frames with
# symbol sizes, frames with and without a header line, and the regional average. Passes when
# GMT takes every file without a word on its error stream and every picture is a PNG image
# with content. Exits 77 (skipped) where GMT, Ghostscript or ffmpeg is not installed.
#
#   gmt_render.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
if ! command -v gmt >/dev/null || ! command -v gs >/dev/null || ! command -v ffmpeg >/dev/null; then
  echo "SKIPPED: GMT, Ghostscript or ffmpeg is not installed (apt-get install gmt gmt-gshhg-low ghostscript ffmpeg)"
  exit 77
fi

program=$(realpath "$1")
atlas_tool=$(realpath "$2")
scripts=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/atlas"
"$atlas_tool" "$work/atlas" >/dev/null
passed=0
failed=0

# Runs the program in a folder of its own on the sample atlas, every cell selected.
#   run FOLDER WINDOW_ANSWERS EXPORT_ANSWERS
run() {
  local folder=$work/$1
  mkdir -p "$folder"
  cp "$work/atlas"/* "$folder"/
  printf 'grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\n%s%s\n\n' "$2" "$3" \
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

# A PNG image, more than its signature and header.
is_picture() {
  [ -f "$1" ] && [ "$(stat -c %s "$1")" -gt 1000 ] && [ "$(head -c 4 "$1" | tail -c 3)" = PNG ]
}

# Draws the frames of a run and checks GMT's error stream and every picture.
check_frames() {
  local folder=$work/$1 about=$2
  local errors=$folder/gmt-errors
  if ! "$scripts/gmt-frames.sh" -d "$folder" -o "$folder/png" -j 2 >/dev/null 2>"$errors"; then
    verdict failed "$about: gmt-frames.sh failed"
    cat "$errors"
    return
  fi
  if [ -s "$errors" ]; then
    verdict failed "$about: GMT complained"
    cat "$errors"
    return
  fi
  local listed=0 drawn=0 name
  while read -r name; do
    listed=$((listed + 1))
    is_picture "$folder/png/${name%.xyz}.png" && drawn=$((drawn + 1))
  done <"$folder/Gridharvest.lst"
  if [ "$listed" -gt 0 ] && [ "$drawn" -eq "$listed" ]; then
    verdict ok "$about: $drawn maps"
  else
    verdict failed "$about: $drawn pictures for $listed frames"
  fi
}

run sized "y
1900,1903
" "1
1
5.5"
grep -q 'Weight' "$work/sized/1900.xyz" || verdict failed "frames with sizes: no Weight column"
check_frames sized "frames with symbol sizes"

# The early years of the sample atlas miss many cells.
run header "y
1850,1851
" "1
2"
check_frames header "frames with a header line and three columns"

run bare "y
2004,2005
" "1
3"
check_frames bare "frames without a header line"

run whole "n
" "3"
errors=$work/whole/gmt-errors
if "$scripts/gmt-average.sh" -d "$work/whole" -o "$work/whole/average.png" >/dev/null \
  2>"$errors" && [ ! -s "$errors" ] && is_picture "$work/whole/average.png"; then
  verdict ok "regional average of $(($(wc -l <"$work/whole/Gridharvest.ave") - 1)) years"
else
  verdict failed "regional average"
  cat "$errors"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
