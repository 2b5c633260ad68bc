#!/usr/bin/env bash
# The drought area of a real run of the sample atlas drawn with gmt-area.sh, a composite map
# drawn with gmt-frames.sh -f (its own title, the cells of small p marked), and their misuse:
# a non-zero exit status, a message naming the option or file, nothing left behind. Exits 77
# (skipped) where GMT, ffmpeg or python3 is missing.
#
#   gmt_area_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"
# The companion beside the program of the build.
GRIDHARVEST_STATS=$(dirname "$program")/gridharvest-stats
export GRIDHARVEST_STATS

run whole "" "n
" "3"
cd "$work"

# The area with its events: a picture, and as many events as gridharvest-stats finds.
if draw "area" "$scripts/gmt-area.sh" -d whole --level 0.2; then
  if is_picture whole/Gridharvest-area.png && grep -q "gmt-area.sh: whole/Gridharvest-area.png" out; then
    verdict ok "area drawn"
  else
    verdict failed "area: no picture"
  fi
fi
(cd whole && "$GRIDHARVEST_STATS" events --of area --below 0.2 >events.csv)
if [ "$(grep -c . whole/events.csv)" -gt 1 ]; then
  verdict ok "area: the sample atlas has events at 0.2 to shade"
else
  verdict failed "area: no event at 0.2 in the sample atlas, nothing shaded"
fi

# A composite map in one command: the composite's frame and CSV, then the frame drawn with its
# title, with and without the cells of q at most 0.5 marked: marking changes the picture.
first=$(awk 'NR == 3 { print $3; exit }' whole/Gridharvest.out)
years="$first/$((first + 4))"
(cd whole && "$GRIDHARVEST_STATS" composite "$years" --test 200 --null years \
  --frame composite.xyz -o composite.csv 2>/dev/null)
marked=$(tr -d '\r' <whole/composite.csv | awk -F, 'NR > 1 && $6 != "" && $6 + 0 <= 0.5' | wc -l)
if draw "composite map" "$scripts/gmt-frames.sh" -f whole/composite.xyz -T "Composite $years" -o maps &&
  draw "composite map marked" "$scripts/gmt-frames.sh" -f whole/composite.xyz -T "Composite $years" \
    --pvalues whole/composite.csv --p-level 0.5 -o marked; then
  if is_picture maps/composite.png && is_picture marked/composite.png && [ "$marked" -gt 0 ] &&
    ! cmp -s maps/composite.png marked/composite.png; then
    verdict ok "composite map drawn, $marked cells marked"
  else
    verdict failed "composite map: pictures missing or unmarked ($marked cells at most 0.5)"
  fi
fi

# Misuse: the exit status, words of the message, then the command; outputs aimed at out-here.
cases=(
  "2|-w|gmt-area.sh -d whole -w 0 -o out-here/a.png"
  "2|-t|gmt-area.sh -d whole -t dry -o out-here/a.png"
  "2|--below|gmt-area.sh -d whole --below=dry -o out-here/a.png"
  "2|-e|gmt-area.sh -d whole -e 1.5 -o out-here/a.png"
  "2|-m|gmt-area.sh -d whole -m 0 -o out-here/a.png"
  "2|--min-years|gmt-area.sh -d whole --min-years 1.5 -o out-here/a.png"
  "2|-o|gmt-area.sh -d whole -o out-here.jpg"
  "1|-d|gmt-area.sh -d out-here"
  "1|Gridharvest.out|gmt-area.sh -d tmp -o out-here/a.png"
  "2|-x|gmt-area.sh -x"
  "1|-f|gmt-frames.sh -f out-here.xyz -o out-here"
  "2|-T|gmt-frames.sh -d whole -T lonely -o out-here"
  "2|-p|gmt-frames.sh -d whole -p whole/composite.csv -o out-here"
  "2|-P|gmt-frames.sh -f whole/composite.xyz -p whole/composite.csv -P 0 -o out-here"
  "1|-p|gmt-frames.sh -f whole/composite.xyz -p whole/Gridharvest.ave -o out-here"
)
expect_refusals cases
status=0
"$scripts/gmt-area.sh" -h >out 2>err || status=$?
if [ "$status" -eq 0 ] && grep -q "^  -d, --dir RUN_FOLDER  *folder of the run" out && [ ! -s err ]; then
  verdict ok "gmt-area.sh -h: usage, exit 0"
else
  verdict failed "gmt-area.sh -h: exit $status"
fi

no_leftovers "area and composite maps"
finish
