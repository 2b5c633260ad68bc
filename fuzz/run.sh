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

targets=()
# Every target the configuration built: the importer's only where the netCDF library is.
for source in "$top"/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  if [ -x "$build/$target" ]; then targets+=("$target"); fi
done
exec "$top/fuzz/campaign.sh" "$build" -1 "$seconds" "${targets[@]}"
