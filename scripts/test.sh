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

# ctest names the tests it skipped but shows none of their output. Each skipping test prints
# its reason on a line "SKIPPED: REASON" (GoogleTest on the line after "FILE:LINE: Skipped"),
# found here in ctest's log of the run.
#   skip_reasons CTEST_OUTPUT
skip_reasons() {
  local skipped name
  skipped=$(sed -n '/^The following tests did not run:/,/^$/s/^\s*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
  [ -n "$skipped" ] || return 0
  echo "Skipped tests and why:"
  while IFS= read -r name; do
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / { here = substr($0, index($0, ": ") + 2) == name; next }
      !here || reason != "" { next }
      after_gtest { reason = /^\[/ ? "" : $0; after_gtest = 0; next }
      /^SKIPPED: / { reason = substr($0, 10) }
      /: Skipped$/ { after_gtest = 1 }
      END { printf "  %s: %s\n", name, reason == "" ? "(no reason printed)" : reason }
    ' "$build/Testing/Temporary/LastTest.log"
  done <<<"$skipped"
}

"$top/scripts/install-deps.sh"
cmake -S "$top" --preset "$preset" -B "$build" "$@" >/dev/null
cmake --build "$build" -j2
ctest_output=$(mktemp)
trap 'rm -f "$ctest_output"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j2 | tee "$ctest_output" || status=$?
skip_reasons "$ctest_output"
exit "$status"
