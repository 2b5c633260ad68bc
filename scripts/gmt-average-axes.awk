# The axes of gmt-average.sh's plot, from its "YEAR MEAN" lines and its lines of a year alone
# (a year without a value). Prints one line: the region WEST/EAST/SOUTH/NORTH (every year, with
# half a year to spare on each side; the values symmetric around zero, 10% above the largest
# size, or 1 when every value is 0), the value axis' top, the year annotation step (giving at
# most about ten annotations) and the minor tick step (whole years).
NR == 1 { first = last = $1 }
{
  if ($1 < first) first = $1
  if ($1 > last) last = $1
  v = (NF > 1 ? ($2 < 0 ? -$2 : $2) : 0)
  if (v > top) top = v
}
END {
  top = top == 0 ? 1 : top * 1.1
  split("1 2 5 10 20 50 100 200 500 1000 2000 5000", steps, " ")
  for (i = 1; i <= 12; i++) { step = steps[i]; if ((last - first + 1) / step <= 10) break }
  minor = step >= 5 ? step / 5 : 1
  printf "%g/%g/%g/%g %g %d %d\n", first - 0.5, last + 0.5, -top, top, top, step, minor
}
