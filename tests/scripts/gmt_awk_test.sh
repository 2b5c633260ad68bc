#!/usr/bin/env bash
# The awk programs of the GMT scripts on small fixtures, with results worked out by hand: the
# grid the frames are laid on, a frame's cells on it, the regional average split and its axes,
# and the cell plot files turned into panels. Needs awk alone, not GMT.
#
#   gmt_awk_test.sh SCRIPTS_FOLDER
set -euo pipefail
scripts=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0
failed=0
# check ABOUT EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
  fi
}

# Two frames over three cells a degree apart; a header line, a NaN, a Weight column.
printf ' #Lon\tLat\tPDSI\tWeight\n-100.0000\t  40.0000\t   1.5000\t 1.0\ts\n' >a.xyz
printf -- '-100.0000\t  41.0000\t  -2.0000\n -99.0000\t  41.0000\t      NaN\n' >b.xyz
# Steps of 1 degree (10000); a degree of padding, one cell; west -100 - 0.5 - 1 = -101.5;
# north 41 + 0.5 + 1 = 42.5; 4 columns (-101.5 to -97.5) and 4 rows (42.5 to 38.5).
check "grid worked out" "-1015000.0 425000.0 10000 10000 4 4" \
  "$(awk -f "$scripts/gmt-lay-grid.awk" a.xyz b.xyz)"
# Given half a degree: two cells of padding; -100.25 - 1 = -101.25 to -97.75: 7 columns, 7 rows.
check "grid given" "-1012500.0 422500.0 5000 5000 7 7" \
  "$(awk -v spacing=0.5 -f "$scripts/gmt-lay-grid.awk" a.xyz b.xyz)"
# Steps of 0.25 degree in longitude, 2 in latitude, worked out; one cell at latitude 40 only.
printf -- '-100.0000\t  40.0000\t 1.0\n -99.7500\t  40.0000\t 1.0\n -99.0000\t  42.0000\t 1.0\n' >c.xyz
# west -100.125 - 4 * 0.25 = -101.125, east -99 + 0.125 + 1 = -97.875: 13 columns; north
# 42 + 1 + 2 = 45, south 40 - 1 - 2 = 37: 4 rows of 2 degrees, 8 degrees; 13 * 0.25 = 3.25 is
# less wide than high, so 2 * (int((8 - 3.25) / 0.5) + 1) = 20 columns more, 10 on each side.
check "grid widened to its height" "-1036250.0 450000.0 2500 20000 33 4" \
  "$(awk -f "$scripts/gmt-lay-grid.awk" c.xyz)"

# lay-grid refusals: the message and status 1.
printf -- '-100.0000\tabc\t 1.0\n' >bad.xyz
printf -- '-100.0000\t 40.0000\t 1.0\n' >one.xyz
while IFS='|' read -r about spacing file words; do
  status=0
  awk -v spacing="$spacing" -f "$scripts/gmt-lay-grid.awk" "$file" >out 2>err || status=$?
  check "$about: status" 1 "$status"
  grep -qF -- "$words" err || check "$about: message" "$words" "$(cat err)"
done <<'CASES'
not a cell line||bad.xyz|bad.xyz line 1: not a cell line
one place, no spacing||one.xyz|every cell is at one place
too fine a spacing|0.0001|a.xyz|makes a grid of 20001 by 20001 cells
CASES

# Frame b on the grid of a and b: rows north first; -100 is column 1, latitude 41 row 1; the
# NaN cell stays empty.
check "frame on the grid" "-99999 -99999 -99999 -99999 
-99999 -2.0000 -99999 -99999 
-99999 -99999 -99999 -99999 
-99999 -99999 -99999 -99999 " "$(awk -v west=-1015000 -v north=425000 -v dx=10000 -v dy=10000 \
  -v columns=4 -v rows=4 -f "$scripts/gmt-frame-grid.awk" b.xyz)"
check "frame with its header and weights" "-99999 -99999 -99999 -99999 
-99999 -99999 -99999 -99999 
-99999 1.5000 -99999 -99999 
-99999 -99999 -99999 -99999 " "$(awk -v west=-1015000 -v north=425000 -v dx=10000 -v dy=10000 \
  -v columns=4 -v rows=4 -f "$scripts/gmt-frame-grid.awk" a.xyz)"

# The regional average: its position line passed over, years with a mean and years without.
printf '  -100.5000    40.2500\n 1850   -1.5000\n 1851  -99.9990\n 1852    2.0000\n' >ave
awk -v means=means -v missing=missing -f "$scripts/gmt-average-means.awk" ave
check "means" "1850 -1.5000
1852 2.0000" "$(cat means)"
check "years without a mean" "1851" "$(cat missing)"
# Years 1850 to 1852, the largest size 2 (+10%), one annotation a year.
check "average axes" "1849.5/1852.5/-2.2/2.2 2.2 1 1" \
  "$(awk -f "$scripts/gmt-average-axes.awk" means missing)"
# 200 years of zeros: the value axis 1 high, an annotation every 20 years, ticks every 4.
seq 1800 1999 | awk '{ print $1, 0 }' >zeros
check "axes of 200 years of zeros" "1799.5/1999.5/-1/1 1 20 4" \
  "$(awk -f "$scripts/gmt-average-axes.awk" zeros /dev/null)"
printf '  -100.5000    40.2500\n 1850   abc\n' >badave
status=0
awk -v means=m -v missing=n -f "$scripts/gmt-average-means.awk" badave 2>err || status=$?
check "damaged average: status" 1 "$status"
check "damaged average: message" "badave line 2: not a line of a year and its mean:  1850   abc" \
  "$(cat err)"

# Cell plot files: one with values, one without.
printf '  -100.000   40.000 \tTRE\tSUM\tPDSI\n NADA\tdata\n1850\t   -1.50\n1851\t    2.25\n' >one
printf '   5.500  -12.250 \tTRE\tSUM\tPDSI\n MADA\tdata\n' >two
mkdir panels
awk -v work=panels -f "$scripts/gmt-cellplot-files.awk" one two
check "cell 1" "1850 -1.50
1851 2.25" "$(cat panels/cell-1.txt)"
check "cell 2 without values" "" "$(cat panels/cell-2.txt)"
# The degree sign as GMT's octal escape \260.
check "titles" 'NADA 100.00\260W 40.00\260N
MADA 5.50\260E 12.25\260S' "$(cat panels/titles)"
check "shared region" "1849.5/1851.5/-2.475/2.475" "$(cat panels/ranges)"
printf '  -100.000   40.000\n NADA\tdata\n1850\tx\n' >badplot
status=0
awk -v work=panels -f "$scripts/gmt-cellplot-files.awk" badplot 2>err || status=$?
check "damaged cell plot file: status" 1 "$status"
check "damaged cell plot file: message" "badplot line 3: not a line of a year and its value: 1850	x" \
  "$(cat err)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
