#!/usr/bin/env bash
# One sitting of the fuzzing campaign: runs each named target until it has executed RUNS inputs
# (-1: no bound) or for at most SECONDS, from the corpus it gathered in the build folder and the
# committed one, and prints one line per target with the date, for the table of fuzz/README.md.
# New inputs go to BUILD/corpus/TARGET, findings to BUILD/artifacts/; a finding stops the sitting
# with a failure. fuzz/run.sh runs every target this way, bounded by time only.
#   fuzz/campaign.sh BUILD RUNS SECONDS TARGET...
# For example, two sittings side by side on two cores:
#   fuzz/campaign.sh build-fuzz 10000000 7200 sitefile_fuzz &
#   fuzz/campaign.sh build-fuzz 1000000 7200 run_fuzz
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 4 ] || { echo "usage: $0 BUILD RUNS SECONDS TARGET..." >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=$2
seconds=$3
shift 3
mkdir -p "$build/artifacts"
for target in "$@"; do
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  start=$(date +%s)
  # The working tables reserve 576 MB of lazily zeroed address space, of which an input
  # touches only what it fills; the RSS limit leaves room for that and for the sanitizers.
  if ! "$build/$target" -runs="$runs" -max_total_time="$seconds" -max_len=4096 \
      -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" "$top/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz finding in $target: input kept in $build/artifacts/" >&2
    exit 1
  fi
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/\1 edges, \2 features, corpus \3/')
  edges=$(sed -n 's/^INFO: Loaded 1 PC tables (\([0-9]*\) PCs).*/\1/p' "$log")
  printf '%-20s %9s executions in %s s, %s (of %s instrumented), %s\n' "$target" \
    "$done_runs" "$(($(date +%s) - start))" "$coverage" "$edges" "$(date +%F)"
done
