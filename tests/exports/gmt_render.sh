#!/usr/bin/env bash
# Draws the export files of real runs of the program with the GMT companion scripts: frames with
# symbol sizes, frames with and without a header line, and the regional average. Passes when
# GMT takes every file without a word on its error stream and every picture is a PNG image
# with content. Exits 77 (skipped) where GMT, Ghostscript or ffmpeg is not installed.
#
#   gmt_render.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
# The skip, the scratch folder with the sample atlas, run, verdict and is_picture.
# shellcheck source=tests/scripts/gmt_testlib.sh
source "$(dirname "$0")/../scripts/gmt_testlib.sh"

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

run sized "" "y
1900,1903
" "1
1
5.5"
grep -q 'Weight' "$work/sized/1900.xyz" || verdict failed "frames with sizes: no Weight column"
check_frames sized "frames with symbol sizes"

# The early years of the sample atlas miss many cells.
run header "" "y
1850,1851
" "1
2"
check_frames header "frames with a header line and three columns"

run bare "" "y
2004,2005
" "1
3"
check_frames bare "frames without a header line"

run whole "" "n
" "3"
errors=$work/whole/gmt-errors
if "$scripts/gmt-average.sh" -d "$work/whole" -o "$work/whole/average.png" >/dev/null \
  2>"$errors" && [ ! -s "$errors" ] && is_picture "$work/whole/average.png"; then
  verdict ok "regional average of $(($(wc -l <"$work/whole/Gridharvest.ave") - 1)) years"
else
  verdict failed "regional average"
  cat "$errors"
fi

finish
