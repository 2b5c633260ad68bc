#!/usr/bin/env bash
# usage: gmt-area.sh [-d RUN_FOLDER] [-o PNG_FILE] [--force] [-w WIDTH] [-t THRESHOLD]
#                    [-e LEVEL] [-m MIN_YEARS]
#
# Draws the drought area of a gridharvest run as a time series PNG with GMT: one bar per year,
# the drought area index: the share of the area of the cells with a value (each weighted by the
# cosine of its latitude) that is strictly below a threshold (gridharvest-stats area),
# with the drought events (runs of years whose share is at or above an event level,
# gridharvest-stats events --of area) shaded behind the bars and the event level drawn as a
# dashed line. The year axis spans every year of the run, with whole-year ticks; a year without
# any value is marked by a grey bar over the whole height, not drawn as zero.
#
#   -d, --dir RUN_FOLDER    folder of the run, holding Gridharvest.out (default: .)
#   -o, --output PNG_FILE   the picture to write, ending in .png; its folder is made when
#                           missing (default: RUN_FOLDER/Gridharvest-area.png)
#       --force             replace PNG_FILE if it exists (without it, an existing PNG_FILE
#                           is kept and nothing is drawn)
#   -w, --width WIDTH       plot width in inches (default: 7)
#   -t, --below THRESHOLD   a cell is in drought below this value (default: -1.0)
#   -e, --level LEVEL       a year is in an event when its share is at or above this level,
#                           from 0 to 1 (default: 0.3)
#   -m, --min-years YEARS   events shorter than this many years are not shaded (default: 1)
#   -h, --help              show this help
#       --version           show the version
#
# gridharvest-stats is taken from the folder of this script, else from PATH (or from the
# environment variable GRIDHARVEST_STATS).
#
# Exit status: 0 when the picture was written, 1 when an input or the output was refused or
# gridharvest-stats or GMT failed, 2 for a wrong command line.
set -euo pipefail
tool=gmt-area.sh
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
output=
width=7
threshold=-1.0
level=0.3
min_years=1
parse_options dir output force w/width=width t/below=threshold e/level=level \
  m/min-years=min_years -- "$@"

need_positive width 40 "the plot width in inches"
is_number "$threshold" ||
  usage_error "$(option_name threshold) '$threshold': the drought threshold must be a number"
if ! is_number "$level" || ! awk -v v="$level" 'BEGIN { exit !(v >= 0 && v <= 1) }'; then
  usage_error "$(option_name level) '$level': the event level must be a number from 0 to 1"
fi
need_count min_years 100000 "the shortest event in years"
output=${output:-$run_folder/Gridharvest-area.png}
case $output in
  *.png) ;;
  *) usage_error "$(option_name output) '$output': the picture's name must end in .png" ;;
esac
need_output_file
need_run_folder
need_writable_folder "$(dirname "$output")"
table=$run_folder/Gridharvest.out
[ -f "$table" ] || fail "no extract table $table: run the program there first"
keep_existing "$output"
stats_program=${GRIDHARVEST_STATS:-$(dirname "${BASH_SOURCE[0]}")/gridharvest-stats}
[ -x "$stats_program" ] || stats_program=$(command -v gridharvest-stats) ||
  fail "gridharvest-stats is not installed beside this script or on PATH"
need_tools gmt gs

start_work
(cd "$run_folder" && "$stats_program" area --below "$threshold") >"$work/area.csv" ||
  fail "gridharvest-stats could not work out the area of $table (see above)"
(cd "$run_folder" && "$stats_program" events --of area --below "$level" --min-years "$min_years") \
  >"$work/events.csv" || fail "gridharvest-stats could not find the events of $table (see above)"

# year,cells,below,fraction,count_fraction: a year without any cell with a value (or with only
# cells at the poles, which weigh nothing) has an empty fraction.
awk -F, -v shares="$work/shares" -v missing="$work/missing" '
  NR == 1 { next }
  { sub(/\r$/, "") }
  $4 == "" { print $1 > missing; next }
  { print $1, $4 > shares }
' "$work/area.csv"
awk -F, 'NR > 1 { sub(/\r$/, ""); print $1 - 0.5, $2 + 0.5 }' "$work/events.csv" >"$work/events"
touch "$work/shares" "$work/missing"
years=$(($(wc -l <"$work/shares") + $(wc -l <"$work/missing")))
[ "$years" -gt 0 ] || fail "$table holds no year to draw"
events=$(wc -l <"$work/events")
cells=$(awk 'NR == 1 { n = substr($0, 9, 7); gsub(/ /, "", n); print n + 0; exit }' "$table")

read -r region step minor <<<"$(cat "$work/shares" "$work/missing" | awk '
  NR == 1 { first = last = $1 }
  { if ($1 < first) first = $1; if ($1 > last) last = $1 }
  END {
    split("1 2 5 10 20 50 100 200 500 1000 2000 5000", steps, " ")
    for (i = 1; i <= 12; i++) { step = steps[i]; if ((last - first + 1) / step <= 10) break }
    minor = step >= 5 ? step / 5 : 1
    printf "%g/%g/0/1 %d %d\n", first - 0.5, last + 0.5, step, minor
  }')"
cell_word=cells
[ "$cells" = 1 ] && cell_word=cell
event_word=events
[ "$events" -eq 1 ] && event_word=event
title="Share of the area of $cells $cell_word below $threshold"
subtitle="+sshaded: $events $event_word at or above $level"
missing_years=$(wc -l <"$work/missing")
if [ "$missing_years" -gt 0 ]; then
  year_word=years
  [ "$missing_years" -eq 1 ] && year_word=year
  subtitle+="; grey: $missing_years $year_word without a value"
fi

# The plot's inputs as files, so that every GMT step runs in this shell, where a failing step
# ends the script with its name (gmt_step) instead of being lost in a subshell.
awk '{ print $1, 1 }' "$work/missing" >"$work/missing-bars"
last_year=$(echo "$region" | cut -d/ -f2)
printf '%s %s\n%s %s\n' "${region%%/*}" "$level" "$last_year" "$level" >"$work/level-line"
echo "Share of cells" >"$work/value-label"
echo Year >"$work/year-label"
what="the area of $table"
cd "$work"
gmt_step "$what" gmt begin area png
gmt_step "$what" gmt set FONT_TITLE 18p FONT_SUBTITLE 12p
gmt_step "$what" gmt basemap -R"$region" -JX"$width"i/2.5i -B+n
# Each event as a band over the whole height, behind the bars.
band=0
while read -r start end; do
  band=$((band + 1))
  printf '%s 0\n%s 0\n%s 1\n%s 1\n' "$start" "$end" "$end" "$start" >"band-$band"
  gmt_step "$what" gmt plot "band-$band" -G255/215/160 -L
done <events
if [ -s missing ]; then
  gmt_step "$what" gmt plot missing-bars -Sb1q+b0 -Ggray80
fi
if [ -s shares ]; then
  gmt_step "$what" gmt plot shares -Sb0.8q+b0 -Gfirebrick
fi
gmt_step "$what" gmt plot level-line -W1p,gray20,dashed
gmt_step "$what" gmt basemap -Bxa"${step}"f"$minor" -Bya0.2f0.1 -BWSne+t"$title$subtitle"
gmt_step "$what" gmt text -R0/1/0/1 -F+cLM+a90+f12p+jBC -D-0.55i/0 -N <value-label
gmt_step "$what" gmt text -F+cBC+f12p+jTC -D0/-0.35i -N <year-label
gmt_step "$what" gmt end
cd - >/dev/null
[ -s "$work/area.png" ] || fail "GMT drew no picture of the area of $table"
mkdir -p "$(dirname "$output")"
mv -f "$work/area.png" "$output"
echo "$tool: $output"
