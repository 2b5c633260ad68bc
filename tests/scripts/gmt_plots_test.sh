#!/usr/bin/env bash
# The regional average and the cell plot files of real runs on the sample atlas, drawn with
# gmt-average.sh and gmt-cellplots.sh: years without a value are marked (and only those), the
# cell plots come as pages of panels or one picture per cell. Exits 77 (skipped) where GMT,
# ffmpeg or python3 is missing.
#
#   gmt_plots_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"

# The plots are 7 by 2.5 inches at 300 dots an inch over the 156 years of the sample atlas: the
# grey of a year without a value covers about this many pixels. Anti-aliased text and lines
# give a few pixels of that grey too.
year_band=$((7 * 300 * 750 / 156))

# The whole sample atlas: some cell has a value in every year.
run whole "" "n
" "3"
if draw "average of every cell" "$scripts/gmt-average.sh" -d "$work/whole"; then
  grey=$(python3 "$checker" grey "$work/whole/Gridharvest.png")
  if is_picture "$work/whole/Gridharvest.png" && [ "$grey" -lt $((year_band / 2)) ]; then
    verdict ok "average of every cell: no year marked as without a value"
  else
    verdict failed "average of every cell: $grey grey pixels, though every year has a value"
  fi
fi

# One cell whose series begins in 1896: the years 1850 to 1895 have no value and are marked,
# over the whole height of the plot, not drawn as zero.
run late $'28.0\n27.0\n-67.0\n-68.0' "n
" "3"
if [ "$(awk 'NR > 1 && $2 == -99.999' "$work/late/Gridharvest.ave" | wc -l)" -ne 46 ]; then
  verdict failed "the run on the late cell does not miss the years 1850 to 1895"
elif draw "average with years without a value" "$scripts/gmt-average.sh" -d "$work/late" -o "$work/late/mean.png"; then
  grey=$(python3 "$checker" grey "$work/late/mean.png")
  wanted=$((46 * year_band))
  if [ "$grey" -gt $((wanted * 8 / 10)) ] && [ "$grey" -lt $((wanted * 12 / 10)) ]; then
    verdict ok "46 years without a value marked: $grey grey pixels for about $wanted"
  else
    verdict failed "46 years without a value: $grey grey pixels for about $wanted"
  fi
fi

# Cell plot files of every 40th cell: 7 cells.
stride=40 run plots "" "n
" "2"
cells=$(grep -c . "$work/plots/psdi.lst")
if draw "cell plots, 3 panels a page" "$scripts/gmt-cellplots.sh" -d "$work/plots" -n 3 -j 2; then
  pages=$(find "$work/plots/cellplots" -name 'page-*.png' | wc -l)
  pictures=0
  for page in "$work/plots/cellplots"/page-*.png; do is_picture "$page" && pictures=$((pictures + 1)); done
  wanted=$(((cells + 2) / 3))
  if [ "$pages" -eq "$wanted" ] && [ "$pictures" -eq "$pages" ] &&
    grep -qx "gmt-cellplots.sh: $cells cells on $wanted pages in .*" "$work/out"; then
    verdict ok "cell plots: $cells cells on $pages pages"
  else
    verdict failed "cell plots: $pages pages ($pictures pictures) for $cells cells; $(cat "$work/out")"
  fi
fi
# Drawn again into the same folder: without --force the pages there are kept and nothing is
# drawn; with it, on fewer pages, this run's pages are replaced and the earlier run's last page
# stays, named on the output.
folder="$work/plots/cellplots"
cp "$folder/page-001.png" "$work/first-page.png"
status=0
"$scripts/gmt-cellplots.sh" -d "$work/plots" -n 6 -j 2 >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -eq 1 ] && cmp -s "$folder/page-001.png" "$work/first-page.png" &&
  [ "$(cat "$work/err")" = "gmt-cellplots.sh: '$folder/page-001.png' exists; it was kept (use --force to replace it)" ]; then
  verdict ok "cell plots again without --force: exit 1, the pages kept"
else
  verdict failed "cell plots again without --force: exit $status, $(cat "$work/err")"
fi
if draw "cell plots again, 6 panels a page" "$scripts/gmt-cellplots.sh" -d "$work/plots" -n 6 \
  -j 2 --force; then
  if [ "$wanted" -eq 3 ] && is_picture "$folder/page-003.png" &&
    ! cmp -s "$folder/page-001.png" "$work/first-page.png" &&
    grep -qx "gmt-cellplots.sh: $cells cells on 2 pages in $folder" "$work/out" &&
    grep -qx "gmt-cellplots.sh: page-003.png in $folder is left from an earlier run" "$work/out"; then
    verdict ok "cell plots again on fewer pages: replaced, the earlier last page named and kept"
  else
    verdict failed "cell plots again on fewer pages: $(cat "$work/out")"
  fi
fi
if draw "one picture per cell" "$scripts/gmt-cellplots.sh" -d "$work/plots" --panels 1 -o "$work/plots/each"; then
  named=0
  while read -r name _; do
    is_picture "$work/plots/each/${name%.xyz}.png" && named=$((named + 1))
  done <"$work/plots/psdi.lst"
  if [ "$named" -eq "$cells" ] && [ "$(find "$work/plots/each" -type f | wc -l)" -eq "$cells" ]; then
    verdict ok "one picture per cell, named after its file: $named"
  else
    verdict failed "one picture per cell: $named of $cells"
  fi
fi

no_leftovers "average and cell plots"
finish
