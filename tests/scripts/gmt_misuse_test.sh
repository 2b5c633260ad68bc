#!/usr/bin/env bash
# Every misuse of the GMT scripts fails: exit status 2 for a wrong command line and 1 for an
# input or output refused, a message that names the option or the file at fault, and nothing
# left behind (no output, no empty folder, no work folder, no GMT session). -h prints the usage
# and exits 0. Exits 77 (skipped) where GMT, ffmpeg or
# python3 is missing.
#
#   gmt_misuse_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"

# A small run with every export file: frames of two years, the average, the extract table.
run good "" "y
2000,2001
" "1
2"
# Cell plot files of a few cells (every 60th).
stride=60 run plots "" "n
" "2"
cd "$work"

# Broken copies of the runs, one fault each.
broken() {
  rm -rf "$work/$1"
  cp -a "$work/$2" "$work/$1"
}
broken nolist good && rm nolist/Gridharvest.lst
broken lost good && rm lost/2001.xyz
broken badlat good && sed -i '3s/^\([^\t]*\)\t[^\t]*/\1\tabc/' badlat/2000.xyz
broken farlat good && sed -i '4s/^\([^\t]*\)\t[^\t]*/\1\t  95.0000/' farlat/2001.xyz
broken emptylist good && : >emptylist/Gridharvest.lst
broken noave good && rm noave/Gridharvest.ave
broken noout good && rm noout/Gridharvest.out
broken badave good && sed -i '3s/.*/ 1851\tabc/' badave/Gridharvest.ave
broken noplots plots && rm noplots/psdi.lst
broken lostplot plots && rm "lostplot/$(awk 'NR == 2 { print $1 }' plots/psdi.lst)"
broken badplot plots && sed -i '4s/.*/1850\tx/' "badplot/$(awk 'NR == 1 { print $1 }' plots/psdi.lst)"
: >not-a-folder

# Each case: the exit status, the words its message must hold, the script, its arguments. Outputs are aimed at
# "$work/out-here" (a folder or a file in it), which must not exist afterwards.
cases=(
  "2|-z '3'|gmt-movie.sh -d good -z 3"
  "2|-z 'abc'|gmt-movie.sh -d good -z abc"
  "2|-z '3/-3'|gmt-movie.sh -d good -z 3/-3"
  "2|a range is written LOW/HIGH: -3/3|gmt-movie.sh -d good --range -3,3"
  "2|-w|gmt-movie.sh -d good -w abc"
  "2|--width|gmt-movie.sh -d good --width 0"
  "2|-r|gmt-movie.sh -d good -r 0"
  "2|-j|gmt-movie.sh -d good -j 0"
  "2|--jobs|gmt-movie.sh -d good --jobs two"
  "2|-g|gmt-movie.sh -d good -g 0"
  "2|--grid-step|gmt-movie.sh -d good --grid-step=1/2/3"
  "1|-o|gmt-movie.sh -d good -o out-here/a.mp4"
  "2|-o|gmt-movie.sh -d good -o out-here.avi"
  "1|-d|gmt-movie.sh -d out-here"
  "1|nolist/Gridharvest.lst|gmt-movie.sh -d nolist -o out-here.mp4"
  "1|2001.xyz|gmt-movie.sh -d lost -o out-here.mp4"
  "1|2000.xyz line 3|gmt-movie.sh -d badlat -o out-here.mp4"
  "1|2001.xyz line 4|gmt-movie.sh -d farlat -o out-here.mp4"
  "1|names no frame|gmt-movie.sh -d emptylist -o out-here.mp4"
  "2|unknown option '-x'|gmt-movie.sh -x"
  "2|-o needs a value|gmt-movie.sh -o"
  "2|option '-z' given twice|gmt-movie.sh -z -6/6 -z -3/3 -o out-here.mp4"
  "2|surplus|gmt-movie.sh surplus"
  "1|-d|gmt-frames.sh -d out-here"
  "1|-d|gmt-average.sh -d out-here"
  "1|-d|gmt-cellplots.sh -d out-here"
  "2|-z|gmt-frames.sh -d good -z 3 -o out-here"
  "2|-w|gmt-frames.sh -d good -w abc -o out-here"
  "2|-j|gmt-frames.sh -d good -j 0 -o out-here"
  "1|-o|gmt-frames.sh -d good -o not-a-folder/maps"
  "1|2000.xyz line 3|gmt-frames.sh -d badlat -o out-here"
  "1|2001.xyz|gmt-frames.sh -d lost -o out-here"
  "2|-z|gmt-average.sh -d good -z 3/-3 -o out-here/a.png"
  "2|-w|gmt-average.sh -d good -w -1 -o out-here/a.png"
  "2|-o|gmt-average.sh -d good -o out-here.jpg"
  "1|noave/Gridharvest.ave|gmt-average.sh -d noave -o out-here/a.png"
  "1|noout/Gridharvest.out|gmt-average.sh -d noout -o out-here/a.png"
  "1|Gridharvest.ave line 3|gmt-average.sh -d badave -o out-here/a.png"
  "2|-n/--panels|gmt-cellplots.sh -d plots -p 2 -o out-here"
  "2|-n|gmt-cellplots.sh -d plots -n 0 -o out-here"
  "2|--panels|gmt-cellplots.sh -d plots --panels 13 -o out-here"
  "2|-z|gmt-cellplots.sh -d plots -z 1 -o out-here"
  "2|-j|gmt-cellplots.sh -d plots -j 0 -o out-here"
  "1|noplots/psdi.lst|gmt-cellplots.sh -d noplots -o out-here"
  "1|missing|gmt-cellplots.sh -d lostplot -o out-here"
  "1|line 4|gmt-cellplots.sh -d badplot -o out-here"
)
expect_refusals cases

# Every script prints its usage for -h and exits 0.
for script in gmt-movie.sh gmt-frames.sh gmt-average.sh gmt-area.sh gmt-cellplots.sh; do
  status=0
  "$scripts/$script" -h >out 2>err || status=$?
  if [ "$status" -eq 0 ] && grep -q "^usage: $script \[" out && [ ! -s err ]; then
    verdict ok "$script -h: usage, exit 0"
  else
    verdict failed "$script -h: exit $status"
  fi
done

# A label with '+' reaches GMT whole: drawn without complaint.
if draw "-l with '+'" "$scripts/gmt-frames.sh" -d good -o good/plus --label "PDSI + anomaly" &&
  draw "average -l with '+'" "$scripts/gmt-average.sh" -d good -o good/plus/a.png -l "a+b"; then
  verdict ok "labels with '+' drawn"
fi

no_leftovers "misuse"
finish
