#!/usr/bin/env bash
# usage: gmt-cellplots.sh [-d RUN_FOLDER] [-o PNG_FOLDER] [--force] [-n PANELS] [-w WIDTH]
#                         [-z LOW/HIGH] [-l LABEL] [-j JOBS]
#
# Draws the cell plot files of a gridharvest run (export answer 2, listed in psdi.lst) with
# GMT: each cell's yearly values as bars from zero, coloured by value, titled with the atlas
# and the cell's position. The cells are drawn as panels on pages, PANELS to a page in the
# order of the list; all panels share one year axis (every year of the files) and one value
# axis, so that they can be compared. With -n 1 each cell gets a picture of its own, named
# after its cell plot file.
#
#   -d, --dir RUN_FOLDER    folder of the run, holding psdi.lst and the cell plot files
#                           (default: .)
#   -o, --output PNG_FOLDER folder for the pictures, made when missing (default:
#                           RUN_FOLDER/cellplots); pages are named page-001.png,
#                           page-002.png, ...; with -n 1, NAME.png per cell file
#       --force             replace the pictures of this run that exist in PNG_FOLDER
#                           (without it, if any exists, all are kept and nothing is drawn).
#                           Pages of an earlier run past this run's last are named on the
#                           output, not removed, with or without it
#   -n, --panels PANELS     panels to a page, 1 to 12 (default: 6)
#   -w, --width WIDTH       page width in inches (default: 7)
#   -z, --range LOW/HIGH    value range of the colour scale (default: -6/6)
#   -l, --label LABEL       label of the value axis (default: PDSI)
#   -j, --jobs JOBS         pages drawn at the same time (default: the number of processors)
#   -h, --help              show this help
#       --version           show the version
#
# The cell plot files must be the run's: when psdi.lst or a file it names is older than
# Gridharvest.out, the script stops, as a run again in the same folder keeps the cell plot
# files that are there (copy a run with its files' times: cp -a). The list names files of the
# run folder itself; a name with a folder part is refused.
#
# Exit status: 0 when every picture was written, 1 when an input or an output was refused or
# GMT failed, 2 for a wrong command line.
set -euo pipefail
tool=gmt-cellplots.sh
# The shared parts: in share/gridharvest beside the bin folder when installed, beside this
# script in the source tree.
gmt_parts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
[ -f "$gmt_parts/../share/gridharvest/gmt-common.sh" ] && gmt_parts=$gmt_parts/../share/gridharvest
# shellcheck source=scripts/gmt-common.sh
source "$gmt_parts/gmt-common.sh"

run_folder=.
output=
panels=6
width=7
value_range=-6/6
label=PDSI
jobs=$(nproc 2>/dev/null || echo 2)
parse_options dir output force n/panels=panels 'p!the panels a page are given with -n/--panels' \
  w/width=width z/range=value_range l/label=label j/jobs=jobs -- "$@"

need_count panels 12 "the number of panels to a page"
need_positive width 40 "the page width in inches"
need_range value_range
need_count jobs 64 "the number of pages drawn at a time"
need_run_folder
output=${output:-$run_folder/cellplots}
need_writable_folder "$output"
list=$run_folder/psdi.lst
[ -f "$list" ] || fail "no cell plot list $list: run the program there with export answer 2 first"

# The cell plot files: the first word of each record of the list.
cell_files=()
number=0
while read -r name _; do
  number=$((number + 1))
  [ -n "$name" ] || continue
  need_own_name "$list" "$number" "$name"
  [ -f "$run_folder/$name" ] || fail "$list names $name, which is missing in $run_folder"
  cell_files+=("$name")
done <"$list"
[ ${#cell_files[@]} -gt 0 ] || fail "$list names no cell plot file"
need_fresh "$run_folder" "the cell plots" "$list" "${cell_files[@]/#/$run_folder/}"
# The pictures this run writes: a page of PANELS cells, or a picture per cell.
pages=$(((${#cell_files[@]} + panels - 1) / panels))
pictures=()
if [ "$panels" -eq 1 ]; then
  for name in "${cell_files[@]}"; do pictures+=("$output/${name%.xyz}.png"); done
else
  for ((page = 1; page <= pages; page++)); do pictures+=("$output/$(printf page-%03d.png "$page")"); done
fi
keep_existing "${pictures[@]}"
need_tools gmt gs

start_work
# Each file checked and turned into work/cell-N.txt (year, value) and a title line in
# work/titles; the years and the largest value over all of them in work/ranges.
# Each name as ./NAME: awk would take a bare NAME=VALUE for an assignment and - for its input.
(cd "$run_folder" && awk -v work="$work" -f "$gmt_parts/gmt-cellplot-files.awk" "${cell_files[@]/#/./}") ||
  fail "the cell plot files cannot be drawn (see above)"
[ "$(wc -l <"$work/titles")" -eq ${#cell_files[@]} ] || fail "a cell plot file in $list lacks its second record (atlas and \"data\")"
region=$(cat "$work/ranges")
gmt makecpt -Croma -T"$value_range" -D -Fr >"$work/cells.cpt" 2>/dev/null ||
  fail "$(option_name value_range) '$value_range': GMT cannot make a colour scale of it"

# The label written for GMT's text, on one line (gmt-cellplot-page.sh draws it).
gmt_literal label "$label"
label=${label//$'\n'/ }
export tool work region width label
for ((page = 1; page <= pages; page++)); do
  first=$(((page - 1) * panels + 1))
  last=$((page * panels))
  [ "$last" -le ${#cell_files[@]} ] || last=${#cell_files[@]}
  printf '%03d %d %d\n' "$page" "$first" "$last"
done >"$work/pages"
draw_pages() { xargs -P "$jobs" -L 1 bash "$gmt_parts/gmt-cellplot-page.sh" <"$work/pages"; }
in_background draw_pages || fail "GMT could not draw the pages (see above)"

# Only complete pictures reach the folder.
mkdir -p "$output"
if [ "$panels" -eq 1 ]; then
  for page in "${!cell_files[@]}"; do
    mv -f "$work/page-$(printf %03d $((page + 1))).png" "$output/${cell_files[$page]%.xyz}.png"
  done
  echo "$tool: ${#cell_files[@]} cell plots in $output"
else
  mv -f "$work"/page-*.png "$output"/
  page_word=pages
  [ "$pages" -eq 1 ] && page_word=page
  echo "$tool: ${#cell_files[@]} cells on $pages $page_word in $output"
  # Pages past the last of this run are an earlier run's: they are named, not removed, as the
  # folder may be the user's.
  earlier=()
  for picture in "$output"/page-[0-9][0-9][0-9].png; do
    number=${picture##*/page-}
    [ -f "$picture" ] && [ $((10#${number%.png})) -gt "$pages" ] && earlier+=("${picture##*/}")
  done
  if [ ${#earlier[@]} -eq 1 ]; then
    echo "$tool: ${earlier[0]} in $output is left from an earlier run"
  elif [ ${#earlier[@]} -gt 1 ]; then
    echo "$tool: ${earlier[0]} to ${earlier[-1]} in $output are left from an earlier run"
  fi
fi
