#!/usr/bin/env bash
# README's scripted runs, typed as README gives them, on the sample atlas: each example command
# of the section on gridharvest extract must succeed; the first must write the files of the
# example dialogue (its answers taken from README too) and report on stderr what README shows;
# the printed answers must drive the dialogue to the first example's files; the frames example
# must write the 51 frames of 1900 to 1950 and the sites example a plot file per listed cell.
#
#   readme_scripted_test.sh PROGRAM_FOLDER README EXAMPLES
set -euo pipefail
bin=$(cd "$1" && pwd)
readme=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

section=$(awk '/^## Scripted runs/ { on = 1; next } /^## / { on = 0 } on' "$readme")
mapfile -t commands < <(sed -n 's/^    \$ //p' <<<"$section")
[ "${#commands[@]}" -eq 4 ] || fail "README's scripted runs give ${#commands[@]} commands, not 4"
mapfile -t shown < <(sed -n 's/^    \(gridharvest-extract: .*\)$/\1/p' <<<"$section")

mkdir "$work/scripted" "$work/dialogue" "$work/printed"
for folder in scripted dialogue printed; do cp "$examples"/* "$work/$folder/"; done
cd "$work/scripted"
for number in "${!commands[@]}"; do
  command=${commands[$number]}
  [[ $command == "gridharvest extract "* ]] || fail "README's command '$command' is no extract"
  status=0
  # The words as typed; none holds a quote or a blank of its own.
  read -ra words <<<"$command"
  PATH="$bin:$PATH" "${words[@]}" >"$work/out.$number" 2>"$work/err.$number" || status=$?
  [ "$status" -eq 0 ] || fail "'$command': exit status $status: $(head -n 1 "$work/err.$number")"
done

# The first example against the example dialogue's answers.
block=$(awk '/^## Example of a whole run/ { on = 1; next } /^The run leaves/ { on = 0 } on' "$readme")
answers=$(grep -oP '(:>|==>|=>) \K\S.*$' <<<"$block")
printf '%s\n\n' "$answers" | (cd "$work/dialogue" && "$bin/gridharvest" >console.txt) ||
  fail "the example dialogue failed"
for name in Gridharvest.out Gridharvest.ave; do
  cmp -s "$work/dialogue/$name" "$work/scripted/$name" ||
    fail "the first example's $name is not the example dialogue's"
done
[ "$(printf '%s\n' "${shown[@]}")" = "$(cat "$work/err.0")" ] ||
  fail "the first example reports '$(cat "$work/err.0")', README shows '${shown[*]}'"

# The run record, read by Python's json module: what the first example asked and found.
python3 - "$work/scripted" <<'PYTHON' || fail "the first example's run record"
import json, os, sys
folder = sys.argv[1]
record = json.load(open(os.path.join(folder, "Gridharvest.json"), encoding="utf-8"))
assert record["selection"] == {"mode": "region", "region": "-106/-104/39/41", "every": 0}, record
assert record["years"] == {"first": 1990, "last": 2005}, record["years"]
assert record["anomalies"] is None and record["counts"]["cells_found"] == 1, record
for item in record["inputs"]:
    assert item["bytes"] == os.path.getsize(os.path.join(folder, item["path"])), item
PYTHON
# A name that JSON must escape comes back as the very bytes.
odd=$'we"ird\\name\n.txt'
cp "$examples/grid.txt" "$work/scripted/$odd"
(cd "$work/scripted" && PATH="$bin:$PATH" gridharvest extract --grid "$odd" --recon recon.txt \
  --code NADA --region -106/-104/39/41 -d odd 2>/dev/null) || fail "the run on an odd grid name"
python3 - "$work/scripted/odd/Gridharvest.json" "$odd" <<'PYTHON' || fail "the odd name's record"
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
assert record["inputs"][0]["path"] == sys.argv[2], record["inputs"][0]
assert record["command_line"][1] == sys.argv[2], record["command_line"]
PYTHON

# The printed answers drive the dialogue to the first example's files.
(cd "$work/printed" && "$bin/gridharvest" <"$work/out.3" >console.txt) ||
  fail "the printed answers did not run"
for name in Gridharvest.out Gridharvest.ave; do
  cmp -s "$work/printed/$name" "$work/scripted/$name" ||
    fail "the printed answers' $name is not the first example's"
done

frames=$(wc -l <"$work/scripted/frames/Gridharvest.lst")
[ "$frames" -eq 51 ] || fail "the frames example lists $frames frames, not the 51 of 1900/1950"
[ -f "$work/scripted/frames/1900.xyz" ] && [ -f "$work/scripted/frames/1950.xyz" ] ||
  fail "the frames example wrote no 1900.xyz or 1950.xyz"
listed=0
while read -r name _; do
  listed=$((listed + 1))
  [ -f "$work/scripted/sites/$name" ] || fail "the sites example lists $name, which is not there"
done <"$work/scripted/sites/psdi.lst"
[ "$listed" -gt 0 ] || fail "the sites example wrote no cell plot file"

[ "$failed" -eq 0 ] && echo "README's ${#commands[@]} scripted runs ran as README says"
exit "$failed"
