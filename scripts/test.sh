#!/usr/bin/env bash
# Builds gridharvest and runs all its tests, in a configuration of CMakePresets.json: release
# (the default, in build/), debug, sanitize or portable (each in build-NAME/ by default).
#   scripts/test.sh [--preset NAME] [build-folder [extra cmake options ...]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=release
if [ "${1:-}" = --preset ]; then
  preset=${2:?"--preset needs a name"}
  shift 2
fi
default_build=$top/build-$preset
[ "$preset" = release ] && default_build=$top/build
build=${1:-"$default_build"}
shift || true

"$top/scripts/install-deps.sh"
cmake -S "$top" --preset "$preset" -B "$build" "$@" >/dev/null
cmake --build "$build" -j2
ctest_output=$(mktemp)
trap 'rm -f "$ctest_output"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j2 | tee "$ctest_output" || status=$?
"$top/scripts/skip-reasons.sh" "$build" "$ctest_output"
exit "$status"
