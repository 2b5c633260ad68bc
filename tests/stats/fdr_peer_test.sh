#!/usr/bin/env bash
# The q column of gridharvest-stats composite against R's p.adjust(method = "BH") on its own p
# column, on a whole run of the sample atlas (264 cells: a composite of 1850/1856, where most
# cells have no value, and one of 1934,1950/1956, whose p-values tie often), under both nulls,
# and the count of cells it reports at the false discovery rate against R's.
# R gets p at the 6 decimals printed, so a q may differ from R's by the rounding of p times
# m / rank. Exits 77 (skipped) where Rscript is missing.
#
#   fdr_peer_test.sh PROGRAM STATS_PROGRAM MAKE_SAMPLE_ATLAS
set -euo pipefail
command -v Rscript >/dev/null || { echo "skipped: Rscript is not installed (Debian: r-base-core)"; exit 77; }
program=$(realpath "$1")
stats=$(realpath "$2")
make_sample_atlas=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_sample_atlas" . >/dev/null
printf 'grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\nn\n1\n2\n\n' |
  "$program" >/dev/null
failed=0
for years in 1850/1856 1934,1950/1956; do
for null in shift years; do
  "$stats" composite "$years" --test 999 --null "$null" --fdr 0.1 -o "$null.csv" --force 2>"$null.err"
  reported=$(sed -n 's/^gridharvest-stats: \([0-9]*\) of \([0-9]*\) cells significant at false discovery rate 0.1$/\1 \2/p' "$null.err")
  # shellcheck disable=SC2016 # R code, not the shell's
  verdict=$(Rscript --vanilla -e '
    arguments <- commandArgs(trailingOnly = TRUE)
    table <- read.csv(arguments[1])
    q <- p.adjust(table$p, method = "BH")
    tested <- !is.na(table$p)
    m <- sum(tested)
    tolerance <- 1e-6 + 5e-7 * m / rank(table$p, na.last = "keep", ties.method = "min")
    wrong <- tested & (is.na(table$q) | abs(table$q - q) > tolerance)
    wrong[!tested] <- !is.na(table$q[!tested])
    cat(sum(wrong), sum(q <= 0.1, na.rm = TRUE), m, length(unique(table$p[tested])), "\n")
  ' "$null.csv")
  read -r wrong significant tested distinct <<<"$verdict"
  echo "$years, $null: $tested cells with a p, $distinct distinct p, $wrong q unlike R's;" \
    "R counts $significant at 0.1, the program reports ${reported:-nothing}"
  if [ "$wrong" != 0 ] || [ "$reported" != "$significant $tested" ]; then
    echo "FAILED: $years, $null"
    failed=1
  fi
done
done
exit "$failed"
