# Checks the cell plot files given, for gmt-cellplots.sh, and turns each into WORK/cell-N.txt
# ("YEAR VALUE" lines; N counts the files from 1) and a title line in WORK/titles (the atlas
# and the cell's position). WORK/ranges gets the plot region every panel shares:
# FIRST/LAST/-TOP/TOP, every year with half a year to spare, values 10% beyond the largest size
# (or -1/1 when there is none). Takes -v work=WORK. A line of any other form is named on the
# error stream, with exit status 1.

# S written for GMT's text, drawn as it is: a backslash, @ and + (which would start a character
# code, a font change and a title's modifier) as their character codes, as gmt_literal does.
function literal(s,  out, i, c) {
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    out = out (c == "\\" ? "\\134" : c == "@" ? "\\100" : c == "+" ? "\\053" : c)
  }
  return out
}
function number(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
function fail(message,  name) {
  name = FILENAME; sub(/^\.\//, "", name)
  printf "%s line %d: %s\n", name, FNR, message > "/dev/stderr"; failed = 1; exit 1
}
FNR == 1 {
  if (cell++) close(out)
  out = sprintf("%s/cell-%d.txt", work, cell)
  printf "" > out
  if (!number($1) || !number($2)) fail("not the cell position (longitude, latitude): " $0)
  lon = $1; lat = $2; next
}
FNR == 2 {
  printf "%s %.2f\\260%s %.2f\\260%s\n", literal($1), (lon < 0 ? -lon : lon), (lon < 0 ? "W" : "E"),
    (lat < 0 ? -lat : lat), (lat < 0 ? "S" : "N") > (work "/titles")
  next
}
NF == 0 { next }
NF != 2 || $1 !~ /^-?[0-9]+$/ || !number($2) { fail("not a line of a year and its value: " $0) }
{
  print $1, $2 > out
  if (!seen++ || $1 < first) first = $1
  if (seen == 1 || $1 > last) last = $1
  v = $2 < 0 ? -$2 : $2; if (v > top) top = v
}
END {
  if (failed) exit 1
  if (cell && FNR == 1) printf "" > (work "/titles")
  if (!seen) { first = 0; last = 1 }
  printf "%g/%g/%g/%g\n", first - 0.5, last + 0.5, top == 0 ? -1 : -top * 1.1, top == 0 ? 1 : top * 1.1 > (work "/ranges")
}
