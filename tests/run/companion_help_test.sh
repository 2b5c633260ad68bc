#!/usr/bin/env bash
# The command words in a folder of programs as it is built or installed: from another folder,
# `gridharvest WORD --help` runs the companion gridharvest-WORD lying beside the program, with
# the companion's own help and exit status 0. A word whose companion the build leaves out (no
# netCDF library) gets the line saying it is not installed, and exit status 2.
#
#   companion_help_test.sh BIN_FOLDER COMPANION...   (the companions the folder must hold)
set -euo pipefail
bin=$(realpath "$1")
shift
built=" $* "
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

for word in extract import export stats view; do
  companion=gridharvest-$word
  status=0
  "$bin/gridharvest" "$word" --help >out 2>err </dev/null || status=$?
  if [[ $built != *" $companion "* ]]; then
    [ "$status" -eq 2 ] && grep -q "^gridharvest: $word: .* is not installed beside" err ||
      fail "$word, left out of the build: status $status, errors '$(head -n 1 err)'"
    continue
  fi
  [ -x "$bin/$companion" ] || { fail "$companion is not in $bin"; continue; }
  "$bin/$companion" --help >own 2>/dev/null || fail "$companion --help failed"
  [ "$status" -eq 0 ] || fail "gridharvest $word --help: status $status, errors '$(head -n 1 err)'"
  [ ! -s err ] || fail "gridharvest $word --help: errors '$(head -n 1 err)'"
  head -n 1 out | grep -qi "^usage: $companion " ||
    fail "gridharvest $word --help: first line '$(head -n 1 out)'"
  cmp -s out own || fail "gridharvest $word --help is not $companion --help"
done

[ "$failed" -eq 0 ] && echo "gridharvest WORD --help runs the companions of $bin:$built"
exit "$failed"
