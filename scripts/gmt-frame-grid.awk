# One frame file's cells on the grid of lay_grid (gmt-common.sh), as the rows of an ESRI ASCII
# grid: `rows` lines of `columns` values, north first, -99999 where no cell has a value (a
# missing value, NaN, or no line). Takes -v west north dx dy (ten-thousandths of a degree, as
# gmt-lay-grid.awk prints them) and columns rows. Header lines (#) are passed over; a cell
# outside the grid is left out.
function round(v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5) }
$1 ~ /^#/ || NF < 3 || tolower($3) ~ /nan/ { next }
{
  column = int((round($1 * 10000) - west) / dx)
  row = int((north - round($2 * 10000)) / dy)
  if (column >= 0 && column < columns && row >= 0 && row < rows) value[row * columns + column] = $3
}
END {
  for (row = 0; row < rows; row++) {
    line = ""
    for (column = 0; column < columns; column++) {
      key = row * columns + column
      line = line (key in value ? value[key] : "-99999") " "
    }
    print line
  }
}
