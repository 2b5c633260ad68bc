# Checks every cell line of the frame files given and lays the cells on one regular grid (see
# lay_grid in gmt-common.sh). Coordinates are handled in ten-thousandths of a degree, the
# precision of the frame files. With -v spacing=DX or DX/DY (degrees) the spacing is given;
# else it is the largest step dividing every difference between the longitudes (latitudes)
# present. Prints one line: west north dx dy (ten-thousandths) columns rows. A line that is no
# cell line, or a grid that cannot be laid, is named on the error stream with exit status 1.
function fail(message) {
  printf "%s line %d: %s\n", FILENAME, FNR, message > "/dev/stderr"
  failed = 1
  exit 1
}
function number(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
function round(v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5) }
function gcd(a, b,    t) { while (b) { t = a % b; a = b; b = t } return a }
$1 ~ /^#/ || NF == 0 { next }
{
  if (NF < 3 || !number($1) || !number($2))
    fail("not a cell line (longitude, latitude, value): " $0)
  if (!number($3) && tolower($3) !~ /^[-+]?nan$/) fail("the value " $3 " is not a number")
  if ($2 < -90 || $2 > 90) fail("latitude " $2 " is outside -90 to 90")
  if ($1 < -360 || $1 > 360) fail("longitude " $1 " is outside -360 to 360")
  x = round($1 * 10000); y = round($2 * 10000)
  if (!(x in xs)) { xs[x]; if (nx++ == 0 || x < west) west = x; if (nx == 1 || x > east) east = x }
  if (!(y in ys)) { ys[y]; if (ny++ == 0 || y < south) south = y; if (ny == 1 || y > north) north = y }
}
END {
  if (failed) exit 1
  if (nx == 0) { print "the frames hold no cell to draw" > "/dev/stderr"; exit 1 }
  if (spacing != "") {
    split(spacing, s, "/"); dx = round(s[1] * 10000); dy = round((2 in s ? s[2] : s[1]) * 10000)
  } else {
    dx = 0; dy = 0
    for (x in xs) dx = gcd(dx, x - west)
    for (y in ys) dy = gcd(dy, y - south)
    if (dx == 0) dx = dy
    if (dy == 0) dy = dx
    if (dx == 0) {
      print "-g: every cell is at one place, so the grid spacing cannot be worked out: give it with -g" > "/dev/stderr"
      exit 1
    }
  }
  # Whole cells of padding, about a degree.
  px = int((10000 + dx - 1) / dx); py = int((10000 + dy - 1) / dy)
  w = west - dx / 2 - px * dx; e = east + dx / 2 + px * dx
  n = north + dy / 2 + py * dy; s0 = south - dy / 2 - py * dy
  while (n > 900000 && n - dy >= north + dy / 2) n -= dy
  while (s0 < -900000 && s0 + dy <= south - dy / 2) s0 += dy
  columns = round((e - w) / dx); rows = round((n - s0) / dy)
  if (columns * dx < rows * dy) {
    more = int((rows * dy - columns * dx) / (2 * dx)) + 1
    w -= more * dx; columns += 2 * more
  }
  if (columns > 4000 || rows > 4000) {
    printf "-g: a spacing of %g by %g degrees makes a grid of %d by %d cells: give a coarser spacing with -g\n", dx / 10000, dy / 10000, columns, rows > "/dev/stderr"
    exit 1
  }
  printf "%.1f %.1f %d %d %d %d\n", w, n, dx, dy, columns, rows
}
