#!/usr/bin/env bash
# Every misuse of the GMT scripts fails: a non-zero exit status, a message that names the option
# or the file at fault, and nothing left behind (no output, no empty folder, no work folder, no
# GMT session). -h prints the usage and exits 0. Exits 77 (skipped) where GMT, ffmpeg or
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
  cp -r "$work/$2" "$work/$1"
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

# Each case: the words its message must hold, the script, its arguments. Outputs are aimed at
# "$work/out-here" (a folder or a file in it), which must not exist afterwards.
cases=(
  "-z|gmt-movie.sh -d good -z 3"
  "-z|gmt-movie.sh -d good -z abc"
  "-z|gmt-movie.sh -d good -z 3/-3"
  "-w|gmt-movie.sh -d good -w abc"
  "-w|gmt-movie.sh -d good -w 0"
  "-r|gmt-movie.sh -d good -r 0"
  "-j|gmt-movie.sh -d good -j 0"
  "-j|gmt-movie.sh -d good -j two"
  "-g|gmt-movie.sh -d good -g 0"
  "-g|gmt-movie.sh -d good -g 1/2/3"
  "-o|gmt-movie.sh -d good -o out-here/a.mp4"
  "-o|gmt-movie.sh -d good -o out-here.avi"
  "-d|gmt-movie.sh -d out-here"
  "nolist/Gridharvest.lst|gmt-movie.sh -d nolist -o out-here.mp4"
  "2001.xyz|gmt-movie.sh -d lost -o out-here.mp4"
  "2000.xyz line 3|gmt-movie.sh -d badlat -o out-here.mp4"
  "2001.xyz line 4|gmt-movie.sh -d farlat -o out-here.mp4"
  "names no frame|gmt-movie.sh -d emptylist -o out-here.mp4"
  "-x|gmt-movie.sh -x"
  "-o|gmt-movie.sh -o"
  "surplus|gmt-movie.sh surplus"
  "-d|gmt-frames.sh -d out-here"
  "-d|gmt-average.sh -d out-here"
  "-d|gmt-cellplots.sh -d out-here"
  "-z|gmt-frames.sh -d good -z 3 -o out-here"
  "-w|gmt-frames.sh -d good -w abc -o out-here"
  "-j|gmt-frames.sh -d good -j 0 -o out-here"
  "-o|gmt-frames.sh -d good -o not-a-folder/maps"
  "2000.xyz line 3|gmt-frames.sh -d badlat -o out-here"
  "2001.xyz|gmt-frames.sh -d lost -o out-here"
  "-z|gmt-average.sh -d good -z 3/-3 -o out-here/a.png"
  "-w|gmt-average.sh -d good -w -1 -o out-here/a.png"
  "-o|gmt-average.sh -d good -o out-here.jpg"
  "noave/Gridharvest.ave|gmt-average.sh -d noave -o out-here/a.png"
  "noout/Gridharvest.out|gmt-average.sh -d noout -o out-here/a.png"
  "Gridharvest.ave line 3|gmt-average.sh -d badave -o out-here/a.png"
  "-p|gmt-cellplots.sh -d plots -p 0 -o out-here"
  "-p|gmt-cellplots.sh -d plots -p 13 -o out-here"
  "-z|gmt-cellplots.sh -d plots -z 1 -o out-here"
  "-j|gmt-cellplots.sh -d plots -j 0 -o out-here"
  "noplots/psdi.lst|gmt-cellplots.sh -d noplots -o out-here"
  "missing|gmt-cellplots.sh -d lostplot -o out-here"
  "line 4|gmt-cellplots.sh -d badplot -o out-here"
)
expect_refusals cases

# Every script prints its usage for -h and exits 0.
for script in gmt-movie.sh gmt-frames.sh gmt-average.sh gmt-cellplots.sh; do
  status=0
  "$scripts/$script" -h >out 2>err || status=$?
  if [ "$status" -eq 0 ] && grep -q "scripts/$script \[" out && [ ! -s err ]; then
    verdict ok "$script -h: usage, exit 0"
  else
    verdict failed "$script -h: exit $status"
  fi
done

# A label with '+' reaches GMT whole: drawn without complaint.
if draw "-l with '+'" "$scripts/gmt-frames.sh" -d good -o good/plus -l "PDSI + anomaly" &&
  draw "average -l with '+'" "$scripts/gmt-average.sh" -d good -o good/plus/a.png -l "a+b"; then
  verdict ok "labels with '+' drawn"
fi

no_leftovers "misuse"
finish
