# shellcheck shell=bash
# One page of gmt-cellplots.sh: panels FIRST to LAST (1-based) in a GMT session of its own.
#   bash gmt-cellplot-page.sh PAGE FIRST LAST
# The rest comes from the environment: tool work region width label. Makes WORK/page-PAGE.png;
# on a failure (naming the GMT module) marks the work folder and exits 1: the pages xargs starts
# after it end at once, and xargs waits for those still drawing (on a worker's status 255 it would
# exit at once, leaving them drawing after the script has removed the work folder).
# shellcheck disable=SC2154  # the environment sets them
set -euo pipefail
failed() {
  : >"$work/failed"
  exit 1
}
trap failed ERR
[ ! -e "$work/failed" ] || exit 1
page=$1 first=$2 last=$3
# Every GMT step: a failure names the module and ends the page.
gmt() {
  command gmt "$@" || {
    echo "$tool: GMT could not draw page $page: gmt $1 failed (see above)" >&2
    failed
  }
}
export GMT_SESSION_NAME=page$page
cd "$work"
count=$((last - first + 1))
gmt begin "page-$page" png
gmt set FONT_TITLE 12p FONT_ANNOT_PRIMARY 9p MAP_TITLE_OFFSET 4p
shift=()
for ((cell = first; cell <= last; cell++)); do
  title=$(sed -n "${cell}p" titles)
  frame=(-R"$region" -JX"${width}i/1.5i" -Bxaf -Byaf "${shift[@]}")
  if [ -s "cell-$cell.txt" ]; then
    # The value goes in twice: as the bar's height and as the colour's key.
    gmt plot "cell-$cell.txt" -Sb1q+b0 -Ccells.cpt -i0,1,1 "${frame[@]}" -BWSne+t"$title"
  else
    gmt basemap "${frame[@]}" -BWSne+t"$title: no value"
  fi
  shift=(-Y-2i)
done
# The value axis label once, beside the whole column of panels, through pstext (the label comes
# written for GMT's text).
printf '%s\n' "$label" | gmt text -R0/1/0/1 -JX"${width}i/$((count * 2 - 1)).5i" \
  -F+cLM+a90+f11p+jBC -D-0.45i/0 -N
gmt end
[ -s "page-$page.png" ] || { echo "GMT drew no page $page" >&2; failed; }
