#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ in the preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs each for a bounded time, starting from its seed corpus
# in fuzz/corpus/.
# New inputs go to BUILD/corpus/TARGET, findings to BUILD/artifacts/; a finding fails the run.
#   fuzz/run.sh [build-folder [seconds-per-target]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build-fuzz"}
seconds=${2:-60}
# Absolute, so that the corpus and artifact paths hold whatever folder a target works in.
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$top" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target fuzz_targets

mkdir -p "$build/artifacts"
for source in "$top"/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  # The working tables reserve 576 MB of lazily zeroed address space, of which an input
  # touches only what it fills; the RSS limit leaves room for that and for the sanitizers.
  if ! "$build/$target" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=4096 \
      -timeout=30 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz finding in $target: input kept in $build/artifacts/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/\1 edges, \2 features, corpus \3/')
  edges=$(sed -n 's/^INFO: Loaded 1 PC tables (\([0-9]*\) PCs).*/\1/p' "$log")
  printf '%-20s %9s executions in %s s, %s (of %s instrumented)\n' "$target" "$runs" "$seconds" \
    "$coverage" "$edges"
done
