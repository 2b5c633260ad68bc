# shellcheck shell=bash
# shellcheck disable=SC2154  # the sourcing script sets top and build
# Shared parts of the benchmark scripts, sourced by them after they set `top` (the source tree)
# and `build` (the build folder): the bench build, the synthetic atlas of tools/make_bench_atlas
# and the answers of the whole run on it, and the figures of a /usr/bin/time -v report.

# Configures `build` with the bench preset and builds the targets named.
#   build_targets TARGET...
build_targets() {
  cmake -S "$top" --preset bench -B "$build" >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# Makes the synthetic atlas grid.txt and recon.txt in the current folder, unless it is there.
#   synthetic_atlas CELLS YEARS
synthetic_atlas() {
  if [ ! -s recon.txt ] || [ ! -s grid.txt ]; then
    echo "making a synthetic atlas of $1 cells and $2 years in $PWD"
    "$build/make_bench_atlas" . "$1" "$2"
  fi
}

# The answers of the whole run every benchmark compares with, one a line: grid file, longitude
# first, reconstruction file, NADA, every cell, region mode, anomalies over 1901-1980; the whole
# globe as region, confirmed; whole file; then EXPORT_ANSWER... (no export: n 3) and Return.
#   whole_run_answers EXPORT_ANSWER...
whole_run_answers() {
  printf '%s\n' grid.txt 1 recon.txt 1 0 1 t 1901 1980 90.0 -90.0 180.0 -180.0 T "$@" ''
}

# The wall time in seconds and the peak resident memory in KB of a /usr/bin/time -v report.
#   seconds REPORT; peak_kb REPORT
seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
              for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1"
}
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

# The median of the numbers on the standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
