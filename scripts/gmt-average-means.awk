# Splits a regional average file (Gridharvest.ave) for gmt-average.sh: its first record holds
# the mean position and is passed over; each later line holds a year and its mean, -99.999 when
# no selected cell had a value that year. Takes -v means=FILE missing=FILE: "YEAR MEAN" lines go
# to `means`, the years without a value to `missing`. A line of any other form is named on the
# error stream, with exit status 1.
function number(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
NR == 1 { next }
NF != 2 || $1 !~ /^-?[0-9]+$/ || !number($2) {
  printf "%s line %d: not a line of a year and its mean: %s\n", FILENAME, FNR, $0 > "/dev/stderr"
  exit 1
}
$2 == -99.999 { print $1 > missing; next }
{ print $1, $2 > means }
