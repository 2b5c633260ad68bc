#!/usr/bin/env bash
# The command words: `gridharvest WORD ARGUMENTS...` runs gridharvest-WORD from the folder the
# program itself lies in, with the arguments as given, and its output and exit status are the
# companion's. A copy of the program is placed in a scratch folder beside stand-in companions
# (shell scripts), and run from another folder through a symbolic link, so that only the
# program's own folder can hold what it runs.
#
#   companions_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

mkdir "$work/bin" "$work/elsewhere" "$work/run"
cp "$program" "$work/bin/gridharvest"
ln -s "$work/bin/gridharvest" "$work/elsewhere/gridharvest"
# A stand-in that shows how it was called: its own path, each argument in brackets, its
# folder, a line on the error stream, and an exit status of its own.
cat >"$work/bin/gridharvest-export" <<'STANDIN'
#!/bin/sh
echo "called as $0"
for argument in "$@"; do printf '[%s]\n' "$argument"; done
pwd
echo "to the error stream" >&2
exit 7
STANDIN
chmod +x "$work/bin/gridharvest-export"
# A stand-in that is there but cannot be run.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/gridharvest-stats"
chmod -x "$work/bin/gridharvest-stats"
# Stand-ins of the same names elsewhere on PATH are never the ones run.
mkdir "$work/path"
printf '#!/bin/sh\necho wrong companion\n' >"$work/path/gridharvest-view"
chmod +x "$work/path/gridharvest-view"

# run ARGUMENTS...: the program through the link, from the run folder; sets status, out, err.
run() {
  status=0
  (cd "$work/run" && PATH="$work/path:/usr/bin:/bin" "$work/elsewhere/gridharvest" "$@" \
    >"$work/out" 2>"$work/err" </dev/null) || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

run export --to csv "two words" "" -x
expected_out="called as $work/bin/gridharvest-export
[--to]
[csv]
[two words]
[]
[-x]
$work/run"
[ "$status" -eq 7 ] || fail "export: status $status, not the companion's 7"
[ "$out" = "$expected_out" ] || fail "export: output
$out"
[ "$err" = "to the error stream" ] || fail "export: errors '$err'"

run export
[ "$status" -eq 7 ] && [ "$(sed -n 2p "$work/out")" = "$work/run" ] ||
  fail "export without arguments: status $status, output $out"

# word  status  the error line
cases=(
  "view|2|gridharvest: view: the companion program gridharvest-view is not installed beside this program ($work/bin/gridharvest-view)"
  "import|2|gridharvest: import: the companion program gridharvest-import is not installed beside this program ($work/bin/gridharvest-import)"
  "stats|126|gridharvest: stats: cannot run $work/bin/gridharvest-stats: Permission denied"
)
for case in "${cases[@]}"; do
  IFS='|' read -r word want_status want_err <<<"$case"
  run "$word" --help
  [ "$status" -eq "$want_status" ] || fail "$word: status $status, not $want_status"
  [ "$err" = "$want_err" ] || fail "$word: errors '$err'"
  [ -z "$out" ] || fail "$word: output '$out'"
done

# Only the first argument is a command word, and only in lower case; the rest stay refused.
for arguments in "Export" "--help export" "-h export" "x export"; do
  # shellcheck disable=SC2086
  run $arguments
  [ "$status" -eq 2 ] && [[ $err == "gridharvest: unknown argument '"* ]] ||
    fail "'$arguments': status $status, errors '$err'"
done
[ -z "$(ls "$work/run")" ] || fail "a run left files: $(ls "$work/run")"

# The help names every command and drawing script.
run --help
for named in import export stats view gmt-frames.sh gmt-movie.sh gmt-cellplots.sh gmt-average.sh; do
  grep -q "^  $named " "$work/out" || fail "--help does not list $named"
done

[ "$failed" -eq 0 ] && echo "the command words run the companions beside the program"
exit "$failed"
