#!/usr/bin/env bash
# The command line of the GMT scripts, read by parse_options in gmt-common.sh, on small
# hand-made run folders: --help and --version, every option of a script's help taken by its
# short and its long name, the refusals of a wrong command line (exit 2, the message, the
# usage), ranges written as other tools write them refused with the form to give, and an
# existing output kept without --force (exit 1, the companions' words) before anything is
# drawn. Needs bash and awk alone, not GMT: every case ends before the drawing.
#
#   gmt_options_test.sh SCRIPTS_FOLDER VERSION
set -euo pipefail
scripts=$(realpath "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR=$work/tmp GRIDHARVEST_STATS=/bin/false
mkdir tmp empty run
passed=0
failed=0
verdict() {
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $2"
  fi
}
all_scripts=(gmt-movie.sh gmt-frames.sh gmt-average.sh gmt-area.sh gmt-cellplots.sh)

# A run folder holding every file the scripts look for before drawing; the contents are not
# frames, so a script that gets past its checks stops at the first reading of them. Written in
# the program's order, the table first, so that none is older than the table.
printf 'not a frame\n' | tee run/Gridharvest.out run/Gridharvest.ave >/dev/null
printf 'not a frame\n' | tee run/1850.xyz run/1851.xyz run/NADA-1.xyz run/NADA-2.xyz >/dev/null
printf '1850.xyz\n1851.xyz\n' >run/Gridharvest.lst
printf 'NADA-1.xyz 1\nNADA-2.xyz 2\n' >run/psdi.lst

# Runs SCRIPT ARGUMENT... in FOLDER; sets status, and first (the first line of the error stream).
attempt() {
  local folder=$1
  shift
  status=0
  (cd "$folder" && "$scripts/$1" "${@:2}") >"$work/out" 2>"$work/err" || status=$?
  first=$(head -n 1 "$work/err")
}

# --help and --version: on the standard output, nothing on the error stream, exit 0.
for script in "${all_scripts[@]}"; do
  for asked in -h --help; do
    attempt empty "$script" "$asked"
    if [ "$status" -eq 0 ] && [[ $(head -n 1 out) == "usage: $script ["* ]] && [ ! -s err ] &&
      grep -q '^Exit status: ' out; then
      verdict ok
    else
      verdict failed "$script $asked: exit $status, $(head -n 1 out)$first"
    fi
  done
  attempt empty "$script" --version
  [ "$status" -eq 0 ] && [ "$(cat out)" = "$script $version" ] && [ ! -s err ] &&
    verdict ok || verdict failed "$script --version: exit $status, '$(cat out)', not '$script $version'"
done

# Every option the help lists is the script's, by both its names: alone, an option with a value
# is refused for lacking it and --force is taken, which a misspelt or undeclared name would not be.
for script in "${all_scripts[@]}"; do
  "$scripts/$script" --help | sed -n 's/^  \(-[A-Za-z]\)\{0,1\},\{0,1\} *\(--[a-z-]*\)\( [A-Z_/]*\)\{0,1\} .*/\1 \2 \3/p' >options
  [ "$(wc -l <options)" -ge 6 ] || verdict failed "$script --help lists $(wc -l <options) options"
  while read -r short long value; do
    if [ "${short:0:2}" = -- ]; then value=$long long=$short short=; fi
    [ "$long" = --help ] || [ "$long" = --version ] && continue
    for name in $short $long; do
      attempt empty "$script" "$name"
      if [ -n "$value" ]; then
        [ "$status" -eq 2 ] && [ "$first" = "$script: $name needs a value" ]
      else
        [ "$status" -eq 1 ] && [[ $first == "$script: no "* ]]
      fi && verdict ok || verdict failed "$script $name alone: exit $status, $first"
    done
  done <options
done

# Command lines, each run in the folder empty: the exit status and the start of the first line
# on the error stream. Exit 1 with "no ..." means every option was taken and the script went
# on to look for the run's files.
while IFS='|' read -r script wanted text arguments; do
  [[ $script == \#* ]] || [ -z "$script" ] && continue
  script=${script// /} wanted=${wanted// /} text=${text# }
  text=${text%"${text##*[! ]}"}
  read -r -a words <<<"$arguments"
  attempt empty "$script" "${words[@]}"
  if [ "$status" -eq "$wanted" ] && [[ $first == "$script: $text"* ]] &&
    { [ "$wanted" -ne 2 ] || [[ $(sed -n 2p err) == "usage: $script ["* ]]; }; then
    verdict ok
  else
    verdict failed "$script$arguments: exit $status (wanted $wanted), '$first' (wanted '$script: $text')"
  fi
done <<'CASES'
# script      |exit| message                                                       | arguments
gmt-movie.sh  | 2 | unknown option '--bogus'                                       | --bogus
gmt-movie.sh  | 2 | unknown option '-x'                                            | -x 1
gmt-movie.sh  | 2 | unknown option '--force=yes'                                   | --force=yes
gmt-movie.sh  | 2 | unknown option '--ran'                                         | --ran -6/6
gmt-movie.sh  | 2 | option '--range' given twice                                   | -z -6/6 --range -3/3
gmt-movie.sh  | 2 | option '-z' given twice                                        | --range=-6/6 -z -3/3
gmt-movie.sh  | 2 | option '--force' given twice                                   | --force -j 2 --force
gmt-movie.sh  | 2 | option '-d' given twice                                        | -d . -d .
gmt-movie.sh  | 2 | unexpected argument 'run'                                      | run
gmt-movie.sh  | 2 | unexpected argument 'x'                                        | -- x
gmt-movie.sh  | 2 | unexpected argument '-'                                        | -
gmt-movie.sh  | 2 | --range '3': give the colour range as LOW/HIGH                 | --range=3
gmt-movie.sh  | 2 | -z '3/-3': give the colour range as LOW/HIGH                   | -z 3/-3
gmt-movie.sh  | 2 | -z '-6,6': a range is written LOW/HIGH: -6/6                   | -z -6,6
gmt-movie.sh  | 2 | -z '1.5-4': a range is written LOW/HIGH: 1.5/4                 | -z 1.5-4
gmt-movie.sh  | 2 | --range '-6--2': a range is written LOW/HIGH: -6/-2            | --range -6--2
gmt-movie.sh  | 2 | -w 'abc': the map width in inches must be a number             | -w abc
gmt-movie.sh  | 2 | --rate '0': the frame rate must be a number above 0            | --rate 0
gmt-movie.sh  | 2 | -j 'two': the number of GMT runs at a time                     | -j two
gmt-movie.sh  | 2 | --grid-step '1/2/3': give the grid spacing                     | --grid-step 1/2/3
gmt-movie.sh  | 2 | -o 'a.avi': the animation's name must end in .mp4 or .gif      | -o a.avi
gmt-movie.sh  | 1 | -d 'nowhere': no such folder                                   | -d nowhere
gmt-movie.sh  | 1 | --dir 'nowhere': no such folder                                | --dir=nowhere
# Values that start with - are values; a short option's value may be joined to it.
gmt-movie.sh  | 1 | no frame list ./Gridharvest.lst                                | -z -6/-2 -l -h -r 4 -w 5 -g 2.5 -j 2
gmt-movie.sh  | 1 | no frame list ./Gridharvest.lst                                | -z-3/3 --label=-x --grid-step=1/2 --force
gmt-frames.sh | 2 | -T 'x': a title is given to the one frame of --frame          | -T x
gmt-frames.sh | 2 | --pvalues 'p.csv': marks the cells of one frame                | --pvalues p.csv
gmt-frames.sh | 2 | -P '0': the level of q must be a number above 0                | --frame f.xyz -P 0
gmt-frames.sh | 2 | -z '-2,2': a range is written LOW/HIGH: -2/2                   | -z -2,2
gmt-frames.sh | 1 | -f 'f.xyz': no such file                                       | -f f.xyz -T title -p p.csv -P 0.1
gmt-frames.sh | 1 | no frame list ./Gridharvest.lst                                | -w 5 -g 2 --range -1/1 -l x -j 1
gmt-average.sh| 2 | -o 'a.jpg': the picture's name must end in .png                | -o a.jpg
gmt-average.sh| 2 | --range '0,3': a range is written LOW/HIGH: 0/3                | --range 0,3
gmt-average.sh| 2 | --width '-1': the plot width in inches                         | --width -1
gmt-average.sh| 1 | no regional average file ./Gridharvest.ave                     | -w 5 -z -1/1 -l x
gmt-area.sh   | 2 | -t 'dry': the drought threshold must be a number               | -t dry
gmt-area.sh   | 2 | --below 'dry': the drought threshold must be a number          | --below=dry
gmt-area.sh   | 2 | --level '1.5': the event level must be a number from 0 to 1    | --level 1.5
gmt-area.sh   | 2 | -m '0': the shortest event in years                            | -m 0
gmt-area.sh   | 2 | option '--below' given twice                                   | -t -1 --below -2
gmt-area.sh   | 1 | no extract table ./Gridharvest.out                             | -t -1.5 -e 0.2 -m 2 -w 5
gmt-cellplots.sh | 2 | unknown option '-p': the panels a page are given with -n/--panels | -p 3
gmt-cellplots.sh | 2 | unknown option '-p3': the panels a page are given with -n/--panels | -p3
gmt-cellplots.sh | 2 | -n '13': the number of panels to a page                     | -n 13
gmt-cellplots.sh | 2 | --panels '0': the number of panels to a page                | --panels=0
gmt-cellplots.sh | 1 | no cell plot list ./psdi.lst                                | -n 12 -w 5 -z -1/1 -l x -j 1
CASES

# Outputs that exist: each case a script's arguments, run in the folder holding run/, and the
# file that exists. Without --force the file is kept and the script ends at once (exit 1, the
# words of the companions); with it, the script goes on (here to fail on the fixture's
# contents, so the file still holds what it held).
mkdir maps other pages later each folder.mp4
for taken in taken.mp4 taken.png run/Gridharvest.mp4 maps/1851.png pages/page-001.png \
  each/NADA-2.png other/1999.png later/page-002.png; do
  echo old >"$taken"
done
while IFS='|' read -r script taken kept arguments; do
  [[ $script == \#* ]] || [ -z "$script" ] && continue
  script=${script// /} taken=${taken// /} kept=${kept// /}
  read -r -a words <<<"$arguments"
  attempt . "$script" "${words[@]}"
  refusal="$script: '$taken' exists; it was kept (use --force to replace it)"
  if [ "$kept" = yes ]; then
    [ "$status" -eq 1 ] && [ "$first" = "$refusal" ] && [ ! -s out ]
  else
    [[ $first != *"it was kept"* ]]
  fi && [ "$(cat "$taken")" = old ] && verdict ok ||
    verdict failed "$script$arguments: exit $status, '$first', $taken holds '$(head -c 20 "$taken")'"
  if [ "$kept" = yes ]; then
    attempt . "$script" "${words[@]}" --force
    [[ $first != *"it was kept"* ]] && [ "$(cat "$taken")" = old ] && verdict ok ||
      verdict failed "$script$arguments --force: '$first'"
  fi
done <<'CASES'
# script         | the existing file   | kept | arguments
gmt-movie.sh     | taken.mp4           | yes  | -d run -o taken.mp4
gmt-movie.sh     | run/Gridharvest.mp4 | yes  | --dir run
gmt-frames.sh    | maps/1851.png       | yes  | -d run -o maps
gmt-frames.sh    | maps/1851.png       | yes  | -f run/1851.xyz -o maps
gmt-frames.sh    | other/1999.png      | no   | -d run -o other
gmt-average.sh   | taken.png           | yes  | -d run -o taken.png
gmt-area.sh      | taken.png           | yes  | --dir=run --output=taken.png
gmt-cellplots.sh | pages/page-001.png  | yes  | -d run -o pages
gmt-cellplots.sh | each/NADA-2.png     | yes  | -d run -n 1 -o each
# A page past this run's last is an earlier run's: not written over, so not in the way.
gmt-cellplots.sh | later/page-002.png  | no   | -d run -o later
CASES
# A folder in the place of the output is kept even with --force: named as the output, or in the
# place of a picture in the output folder.
attempt . gmt-movie.sh -d run -o folder.mp4 --force
[ "$status" -eq 1 ] &&
  [ "$first" = "gmt-movie.sh: -o 'folder.mp4' is a folder: name the file to write" ] &&
  [ -d folder.mp4 ] && verdict ok || verdict failed "a folder as the animation: exit $status, $first"
mkdir -p maps/1850.png
attempt . gmt-frames.sh -d run -o maps --force
[ "$status" -eq 1 ] &&
  [ "$first" = "gmt-frames.sh: 'maps/1850.png' is not a regular file; it was kept (an output replaces only files)" ] &&
  [ -d maps/1850.png ] && verdict ok || verdict failed "a folder as a map: exit $status, $first"
[ -z "$(ls -A tmp)" ] || verdict failed "work folders left: $(ls -A tmp)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
