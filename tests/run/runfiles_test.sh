#!/usr/bin/env bash
# The companions on a real run of the sample atlas whose files were damaged, cut, swapped,
# replaced by other kinds of file or changed while read: one case a row of the table below,
# each run by every companion command that reads the file concerned. A refusal exits 1 with
# "PROGRAM: " and the case's text on the error stream, and leaves nothing in the output folder
# or the temporary directory; an accepted case exits 0.
#
#   runfiles_test.sh FOLDER   (the folder holding gridharvest and its companions)
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples=$here/../../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0
skipped=0
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

# A whole run of the sample atlas, and one of a smaller region over the same years.
sample_run() {
  mkdir -p "$1"
  cp "$examples"/grid.txt "$examples"/recon.txt "$1"/
  printf '%s\n' grid.txt 1 recon.txt 1 0 1 f "${@:2}" t n 0 '' |
    (cd "$1" && "$bin/gridharvest" >console.txt 2>&1)
  rm -f "$1"/console.txt "$1"/grid.txt "$1"/recon.txt
}
sample_run "$work/whole" 90.0 -90.0 180.0 -180.0
sample_run "$work/region" 45.0 30.0 -90.0 -110.0

# The commands, by what they read: t the table, a the average as well. stats forms the yearly
# means of rank and events from the table itself and reads no average.
commands=(
  "t|gridharvest-stats area -o OUT/area.csv"
  "t|gridharvest-stats rank -o OUT/rank.csv"
  "t|gridharvest-stats events -o OUT/events.csv"
  "a|gridharvest-export --csv OUT/e.csv --netcdf OUT/e.nc"
  "a|gridharvest-view -o OUT/v.html"
)

# NAME | FILE | CHANGE (shell, run in the run's folder) | EXIT | TEXT
# FILE is the file changed: t for the table (every command), a for the average (those that
# read it). HOLD in CHANGE cuts the table to nothing while it is read (see run_case).
cases=(
  "whole run|t|:|0|"
  "copy whose table is newer|t|touch -d '+1 minute' Gridharvest.out|0|"
  "negative row count|t|sed -i '1s/   264/    -1/' Gridharvest.out|1|'RUN/Gridharvest.out' line 1: a row count of -1, below 0"
  "row count far below 0|t|sed -i '1s/   264/  -100/' Gridharvest.out|1|line 1: a row count of -100, below 0"
  "negative year count|t|sed -i '2s/   158/    -1/' Gridharvest.out|1|line 2: a column count of -1, below the 2 of the coordinates"
  "no rows announced|t|sed -i '1s/   264/     0/' Gridharvest.out|1|line 4: a row past the 0 its line 1 announces"
  "a row fewer announced|t|sed -i '1s/   264/   263/' Gridharvest.out|1|line 267: a row past the 263 its line 1 announces"
  "a row more announced|t|sed -i '1s/   264/   265/' Gridharvest.out|1|ends early, after 267 lines: 264 rows of the 265 its line 1 announces"
  "a year more announced|t|sed -i '2s/   158/   159/' Gridharvest.out|1|line 3: 158 items where its record has 159"
  "a value more in a row|t|sed -i '10s/\$/ 1.5/' Gridharvest.out|1|line 10: more items than the 158 of its record"
  "a value fewer in a row|t|sed -i '10s/ [^ ]*\$//' Gridharvest.out|1|line 10: 157 items where its record has 158"
  "a row cut in two|t|sed -i '10s/\\(\\( [^ ]*\\)\\{80\\}\\) /\\1\\n/' Gridharvest.out|1|line 10: "
  "table cut in its last number|t|head -c -7 Gridharvest.out >cut && mv cut Gridharvest.out|1|'RUN/Gridharvest.out' ends inside its last line, which has no line feed"
  "average cut in its last mean|a|head -c -3 Gridharvest.ave >cut && mv cut Gridharvest.ave|1|'RUN/Gridharvest.ave' ends inside its last line"
  "table a FIFO|t|rm Gridharvest.out && mkfifo Gridharvest.out|1|cannot read 'RUN/Gridharvest.out': it is a FIFO"
  "average a FIFO|a|rm Gridharvest.ave && mkfifo Gridharvest.ave|1|cannot read 'RUN/Gridharvest.ave': it is a FIFO"
  "table a folder|t|rm Gridharvest.out && mkdir Gridharvest.out|1|cannot read 'RUN/Gridharvest.out': it is a folder"
  "average a device|a|rm Gridharvest.ave && ln -s /dev/zero Gridharvest.ave|1|cannot read 'RUN/Gridharvest.ave': it is a device"
  "average of another region|a|cp ../region/Gridharvest.ave .|1|are not of the same run: the average's mean position (-100.0000, 37.5000, line 1) is not that of the table's 264 cells (-96.2500, 37.5000)"
  "table of another region|a|cp ../region/Gridharvest.out .|1|are not of the same run: the average's mean position (-96.2500, 37.5000, line 1) is not that of the table's 63 cells (-100.0000, 37.5000)"
  "a mean off by a thousandth|a|sed -i '3s/-1.2987/-1.2977/' Gridharvest.ave|1|are not of the same run: the average's mean of 1851 (line 3) is -1.2977, the mean of the table's 11 values -1.2987"
  "a year fewer in the average|a|sed -i '\$d' Gridharvest.ave|1|are not of the same run: the table has 156 years, the average 155 years"
  "another year in the average|a|sed -i '2s/1850/1849/' Gridharvest.ave|1|are not of the same run: year 1 is 1850 in the table, 1849 in the average (line 2)"
  "table cut while it is read|t|HOLD|1|'RUN/Gridharvest.out' changed while it was read"
)

# run_case NAME FILE CHANGE EXIT TEXT READS COMMAND
run_case() {
  local name=$1 change=$3 want=$4 text=$5 command=$7
  local program=${command%% *} arguments=${command#* }
  if [ ! -x "$bin/$program" ]; then
    skipped=$((skipped + 1))
    echo "skipped: $name: $program is not built"
    return
  fi
  local case_dir=$work/case
  rm -rf "$case_dir"
  mkdir -p "$case_dir/out" "$case_dir/tmp"
  cp -r "$work/whole" "$case_dir/run"
  cp -r "$work/region" "$case_dir/region"
  local status=0
  arguments=${arguments//OUT/$case_dir/out}
  if [ "$change" = HOLD ]; then
    # The reading waits at its first batch of rows, mapped and not yet read, for a writer of
    # the FIFO to come and go: the table is cut in between.
    mkfifo "$case_dir/hold"
    # shellcheck disable=SC2086
    (cd "$case_dir" && GRIDHARVEST_TABLE_HOLD=$case_dir/hold TMPDIR=$case_dir/tmp \
      "$bin/$program" -d run $arguments >"$case_dir/stdout" 2>"$case_dir/stderr") &
    local pid=$!
    exec 3>"$case_dir/hold"
    : >"$case_dir/run/Gridharvest.out"
    exec 3>&-
    wait "$pid" || status=$?
    rm -f "$case_dir/hold"
  else
    (cd "$case_dir/run" && eval "$change")
    # shellcheck disable=SC2086
    (cd "$case_dir" && TMPDIR=$case_dir/tmp timeout 60 \
      "$bin/$program" -d run $arguments >"$case_dir/stdout" 2>"$case_dir/stderr") || status=$?
  fi
  local err
  err=$(cat "$case_dir/stderr")
  local where="$name: $program $arguments"
  if [ "$status" -ne "$want" ]; then
    fail "$where: exit $status, not $want: $err"
    return
  fi
  if [ "$want" -ne 0 ]; then
    text=${text//RUN/run}
    [[ $err == "$program: "* ]] || fail "$where: the message does not start with '$program: ': $err"
    [[ $err == *"$text"* ]] || fail "$where: '$text' not in: $err"
    [ -z "$(ls -A "$case_dir/out")" ] || fail "$where: left in the output folder: $(ls -A "$case_dir/out")"
  fi
  [ -z "$(ls -A "$case_dir/tmp")" ] || fail "$where: left in the temporary directory: $(ls -A "$case_dir/tmp")"
  passed=$((passed + 1))
}

for row in "${cases[@]}"; do
  IFS='|' read -r name file change want text <<<"$row"
  for entry in "${commands[@]}"; do
    reads=${entry%%|*}
    # A change of the average concerns only the commands that read it.
    [ "$file" = a ] && [ "$reads" != a ] && continue
    run_case "$name" "$file" "$change" "$want" "$text" "$reads" "${entry#*|}"
  done
done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
