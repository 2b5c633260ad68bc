#!/usr/bin/env bash
# scripts/skip-reasons.sh on real ctest runs of stand-in tests: one skipped by its exit status,
# one by GoogleTest's marker, one without a reason, one passing and one failing that print a
# SKIPPED line of a case of theirs. Only the skipped tests are listed, each with its own reason,
# whatever order the parallel run logged them in; a run without skips lists nothing.
#   skip_reasons_test.sh CTEST SCRIPTS_FOLDER
set -euo pipefail
ctest=$1
scripts=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cat >"$work/CTestTestfile.cmake" <<'TESTS'
add_test(by.status sh -c "echo working; echo 'SKIPPED: no frob here (apt-get install frob)'; exit 77")
set_tests_properties(by.status PROPERTIES SKIP_RETURN_CODE 77)
add_test(by.marker sh -c "echo 'a_test.cpp:12: Skipped'; echo 'no AVX2'; echo '[  SKIPPED ] A.B'")
set_tests_properties(by.marker PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(no.reason sh -c "echo 'a_test.cpp:9: Skipped'; echo '[  SKIPPED ] A.C'; exit 77")
set_tests_properties(no.reason PROPERTIES SKIP_RETURN_CODE 77)
add_test(passes sh -c "echo 'SKIPPED: one case of many'")
add_test(fails sh -c "echo 'SKIPPED: one case of many'; exit 1")
TESTS

"$ctest" --test-dir "$work" -j4 >"$work/output" 2>&1 || true
listed=$("$scripts/skip-reasons.sh" "$work" "$work/output")
expected="Skipped tests and why:
  by.status: no frob here (apt-get install frob)
  by.marker: no AVX2
  no.reason: (no reason printed)"
[ "$listed" = "$expected" ] || fail "the skips of the run listed as:
$listed"

"$ctest" --test-dir "$work" -R passes >"$work/output" 2>&1 || fail "the passing test failed"
listed=$("$scripts/skip-reasons.sh" "$work" "$work/output")
[ -z "$listed" ] || fail "a run without skips listed: $listed"

[ "$failed" -eq 0 ] && echo "skip reasons listed as ctest ran them"
exit "$failed"
