#!/usr/bin/env bash
# Lists the tests a ctest run skipped, each with the reason it printed: ctest names them but
# shows none of their output. A skipping test prints its reason on a line "SKIPPED: REASON";
# GoogleTest prints it on the line after "FILE:LINE: Skipped". The reasons come from ctest's
# log of the run in the build folder; the names from what ctest printed.
#   scripts/skip-reasons.sh BUILD_FOLDER CTEST_OUTPUT
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
skipped=$(sed -n '/^The following tests did not run:/,/^$/s/^\s*[0-9]* - \(.*\) (Skipped)$/\1/p' "$2")
[ -n "$skipped" ] || exit 0
echo "Skipped tests and why:"
while IFS= read -r name; do
  awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { here = substr($0, index($0, ": ") + 2) == name; next }
    !here || reason != "" { next }
    after_gtest { reason = /^\[/ ? "" : $0; after_gtest = 0; next }
    /^SKIPPED: / { reason = substr($0, 10) }
    /: Skipped$/ { after_gtest = 1 }
    END { printf "  %s: %s\n", name, reason == "" ? "(no reason printed)" : reason }
  ' "$log"
done <<<"$skipped"
