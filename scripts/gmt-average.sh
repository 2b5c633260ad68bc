#!/usr/bin/env bash
# Draws the regional average of a gridharvest run, Gridharvest.ave, as a time series PNG with
# GMT: one bar per year from zero to the mean of the selected cells, coloured by its value,
# with the cells' mean position in the title. Years without any value are left empty.
#
#   scripts/gmt-average.sh [-d RUN_FOLDER] [-o PNG_FILE] [-w WIDTH] [-z LOW/HIGH] [-l LABEL]
#
#   -d  folder of the run, holding Gridharvest.ave (default: .)
#   -o  the picture to write, ending in .png (default: RUN_FOLDER/Gridharvest.png)
#   -w  plot width in inches (default: 7)
#   -z  value range of the colour scale (default: -6/6)
#   -l  label of the value axis (default: Mean PDSI)
set -euo pipefail

run_folder=.
png_file=
width=7
value_range=-6/6
label="Mean PDSI"
while getopts "d:o:w:z:l:h" option; do
  case $option in
    d) run_folder=$OPTARG ;;
    o) png_file=$OPTARG ;;
    w) width=$OPTARG ;;
    z) value_range=$OPTARG ;;
    l) label=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
png_file=${png_file:-$run_folder/Gridharvest.png}

if ! command -v gmt >/dev/null; then
  echo "gmt-average: GMT is not installed (Debian: apt-get install gmt ghostscript)" >&2
  exit 1
fi
average=$run_folder/Gridharvest.ave
if [ ! -f "$average" ]; then
  echo "gmt-average: no regional average file $average" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first record holds the mean longitude and latitude; each later line a year and its mean,
# -99.9990 when no selected cell has a value that year.
awk 'NR > 1 && NF >= 2 && $2 != -99.999 { print $1, $2 }' "$average" >"$work/means"
if [ ! -s "$work/means" ]; then
  echo "gmt-average: $average holds no yearly mean to draw" >&2
  exit 1
fi
title=$(awk 'NR == 1 {
  if ($1 + 0 != $1 || $2 + 0 != $2) { print "Regional mean"; exit }
  printf "Regional mean at %.2f\\260%s %.2f\\260%s", ($1 < 0 ? -$1 : $1), ($1 < 0 ? "W" : "E"),
         ($2 < 0 ? -$2 : $2), ($2 < 0 ? "S" : "N")
}' "$average")
# The years with half a year to spare on each side; values symmetric around zero.
region=$(awk '
  NR == 1 { first = last = $1; top = ($2 < 0 ? -$2 : $2) }
  { if ($1 < first) first = $1; if ($1 > last) last = $1
    v = $2 < 0 ? -$2 : $2; if (v > top) top = v }
  END { top = top == 0 ? 1 : top * 1.1; printf "%g/%g/%g/%g", first - 0.5, last + 0.5, -top, top }
' "$work/means")

case $png_file in
  *.png) ;;
  *) echo "gmt-average: the picture's name must end in .png" >&2; exit 1 ;;
esac
mkdir -p "$(dirname "$png_file")"
png_file=$(cd "$(dirname "$png_file")" && pwd)/$(basename "$png_file")

cd "$work"
export GMT_SESSION_NAME=gridharvest$$
gmt begin "${png_file%.png}" png
gmt makecpt -Croma -T"$value_range" -D
# The value goes in twice: as the bar's height and as the colour's key.
gmt plot means -R"$region" -JX"$width"i/2.5i -Sb1q+b0 -C -i0,1,1 \
  -Bxaf+l"Year" -Byaf+l"$label" -BWSne+t"$title"
gmt plot -W0.5p,gray30 <<<"$(awk -v r="$region" 'BEGIN { split(r, b, "/"); print b[1], 0; print b[2], 0 }')"
gmt end
echo "gmt-average: $png_file"
