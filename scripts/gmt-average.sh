#!/usr/bin/env bash
# usage: gmt-average.sh [-d RUN_FOLDER] [-o PNG_FILE] [--force] [-w WIDTH] [-z LOW/HIGH]
#                       [-l LABEL]
#
# Draws the regional average of a gridharvest run, Gridharvest.ave, as a time series PNG with
# GMT: one bar per year from zero to the mean of the selected cells, coloured by its value.
# The year axis spans every year of the run, with whole-year ticks; a year without any value
# is marked by a grey bar over the whole height, not drawn as zero. The title gives the number
# of cells averaged (the rows of Gridharvest.out) and their mean position.
#
#   -d, --dir RUN_FOLDER    folder of the run, holding Gridharvest.ave and Gridharvest.out
#                           (default: .)
#   -o, --output PNG_FILE   the picture to write, ending in .png; its folder is made when
#                           missing (default: RUN_FOLDER/Gridharvest.png)
#       --force             replace PNG_FILE if it exists (without it, an existing PNG_FILE
#                           is kept and nothing is drawn)
#   -w, --width WIDTH       plot width in inches (default: 7)
#   -z, --range LOW/HIGH    value range of the colour scale (default: -6/6)
#   -l, --label LABEL       label of the value axis (default: Mean PDSI)
#   -h, --help              show this help
#       --version           show the version
#
# Exit status: 0 when the picture was written, 1 when an input or the output was refused or
# GMT failed, 2 for a wrong command line.
set -euo pipefail
tool=gmt-average.sh
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
output=
width=7
value_range=-6/6
label="Mean PDSI"
parse_options dir output force w/width=width z/range=value_range l/label=label -- "$@"

need_positive width 40 "the plot width in inches"
need_range value_range
output=${output:-$run_folder/Gridharvest.png}
case $output in
  *.png) ;;
  *) usage_error "$(option_name output) '$output': the picture's name must end in .png" ;;
esac
need_output_file
need_run_folder
need_writable_folder "$(dirname "$output")"
average=$run_folder/Gridharvest.ave
table=$run_folder/Gridharvest.out
[ -f "$average" ] || fail "no regional average file $average: run the program there first"
[ -f "$table" ] || fail "no extract table $table: the number of cells averaged is taken from it"
keep_existing "$output"
need_tools gmt gs

# The number of cells: line 1 of the extract table holds it in columns 9 to 15.
cells=$(awk 'NR == 1 { n = substr($0, 9, 7); gsub(/ /, "", n); if (n ~ /^[0-9]+$/) print n + 0; exit }' "$table")
[ -n "$cells" ] || fail "$table: line 1 does not give the number of cells (nrows = N)"

start_work

# The first record holds the mean longitude and latitude; each later line a year and its mean,
# -99.9990 when no selected cell has a value that year.
awk -v means="$work/means" -v missing="$work/missing" -f "$gmt_parts/gmt-average-means.awk" \
  "$average" || fail "$average cannot be drawn (see above)"
touch "$work/means" "$work/missing"
years=$(($(wc -l <"$work/means") + $(wc -l <"$work/missing")))
[ "$years" -gt 0 ] || fail "$average holds no year to draw"

cell_word=cells
[ "$cells" -eq 1 ] && cell_word=cell
title=$(awk -v cells="$cells" -v word="$cell_word" 'NR == 1 {
  if ($1 + 0 != $1 || $2 + 0 != $2) { printf "Regional mean of %d %s", cells, word; exit }
  printf "Regional mean of %d %s at %.2f\\260%s %.2f\\260%s", cells, word,
         ($1 < 0 ? -$1 : $1), ($1 < 0 ? "W" : "E"), ($2 < 0 ? -$2 : $2), ($2 < 0 ? "S" : "N")
}' "$average")
# Every year of the run, with half a year to spare on each side; values symmetric around zero;
# whole-year ticks at a step giving at most about ten annotations.
read -r region top step minor <<<"$(awk -f "$gmt_parts/gmt-average-axes.awk" "$work/means" "$work/missing")"
subtitle=
missing_years=$(wc -l <"$work/missing")
if [ "$missing_years" -gt 0 ]; then
  year_word=years
  [ "$missing_years" -eq 1 ] && year_word=year
  subtitle="+sgrey: $missing_years $year_word without a value"
fi

# In the work folder, under short names of its own: GMT is given no path of the user's. Each
# step's text goes in through a file of its own.
what=$average
pushd "$work" >/dev/null || fail "cannot enter the work folder $work"
awk -v top="$top" '{ print $1, top }' missing >missing-bars
printf '%s 0\n%s 0\n' "${region%%/*}" "$(echo "$region" | cut -d/ -f2)" >zero-line
gmt_literal label "$label"
printf '%s\n' "${label//$'\n'/ }" >value-label
echo Year >year-label
gmt_step "$what" gmt begin average png
gmt_step "$what" gmt makecpt -Croma -T"$value_range" -D -Fr
gmt_step "$what" gmt set FONT_TITLE 18p FONT_SUBTITLE 12p
gmt_step "$what" gmt basemap -R"$region" -JX"$width"i/2.5i -B+n
if [ -s missing ]; then
  gmt_step "$what" gmt plot missing-bars -Sb1q+b-"$top" -Ggray80
fi
if [ -s means ]; then
  # The value goes in twice: as the bar's height and as the colour's key.
  gmt_step "$what" gmt plot means -Sb1q+b0 -C -i0,1,1
fi
gmt_step "$what" gmt plot zero-line -W0.5p,gray30
# The frame last, over the bars.
gmt_step "$what" gmt basemap -Bxa"${step}"f"$minor" -Byaf -BWSne+t"$title$subtitle"
# The axis labels go through text, one line of text a record.
gmt_step "$what" gmt text -R0/1/0/1 -F+cLM+a90+f12p+jBC -D-0.55i/0 -N <value-label
gmt_step "$what" gmt text -F+cBC+f12p+jTC -D0/-0.35i -N <year-label
gmt_step "$what" gmt end
popd >/dev/null || fail "cannot return from the work folder"
[ -s "$work/average.png" ] || fail "GMT drew no picture of $average"
mkdir -p "$(dirname "$output")"
mv -f "$work/average.png" "$output"
echo "$tool: $output"
