#!/usr/bin/env bash
# What the scripts are given reaches the pictures as it is, or is refused with exit status 1, a
# message naming the file or option, and nothing left behind: frames older than the run's table
# (a run again in the same folder keeps the frame files it finds), names with a folder part in
# the lists, an output file that is a folder, titles and labels holding what ffmpeg's and GMT's
# syntaxes would read as their own, and folders whose names hold a newline. Exits 77 (skipped)
# where GMT, ffmpeg or python3 is missing.
#
#   gmt_names_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"

years="y
2000,2001
"
run good "" "$years" "1
2"
stride=60 run plots "" "n
" "2"
# Each run again in its folder, as a user would run it: every frame (cell plot) file is there
# already and kept, and so is the list.
run again "" "$years" "1
2"
run again "" "$years" "1
2"
stride=60 run cells "" "n
" "2"
stride=60 run cells "" "n
" "2"
# One more year: the frames of 2000 and 2001 are kept, and the list is written anew, naming the
# one frame written (2002).
run partly "" "$years" "1
2"
run partly "" "y
2000,2002
" "1
2"
cd "$work"

# Copies that keep the files' times (cp -a), one fault each.
copy() {
  rm -rf "$1"
  cp -a "$2" "$1"
}
first_cell=$(awk 'NR == 1 { print $1 }' plots/psdi.lst)
second_cell=$(awk 'NR == 2 { print $1 }' plots/psdi.lst)
# One file older than the table: the time of the atlas, copied in before the run.
copy oldframe good && touch -r oldframe/grid.txt oldframe/2001.xyz
copy oldcell plots && touch -r oldcell/grid.txt "oldcell/$second_cell"
# Names with a folder part, naming files that are there.
mkdir elsewhere
cp good/2001.xyz elsewhere/
cp good/2001.xyz .
cp "plots/$first_cell" .
copy dotdot good && sed -i '2s|^2001.xyz|../2001.xyz|' dotdot/Gridharvest.lst
copy absolute good && sed -i "2s|^2001.xyz|$work/elsewhere/2001.xyz|" absolute/Gridharvest.lst
copy celldots plots && sed -i '1s|^ |../|' celldots/psdi.lst
# Outputs that are folders: given, linked and by default.
mkdir dir.mp4 dir.png
ln -s dir.mp4 link.mp4
copy withfolder good && mkdir withfolder/Gridharvest.mp4

stale=(
  "1|again/Gridharvest.lst is older than Gridharvest.out: the frames are from an earlier run|gmt-movie.sh -d again -o out-here.mp4"
  "1|again/Gridharvest.lst is older than Gridharvest.out: the frames are from an earlier run|gmt-frames.sh -d again -o out-here"
  "1|oldframe/2001.xyz is older than Gridharvest.out: the frames are from an earlier run|gmt-frames.sh -d oldframe -o out-here --force"
  "1|cells/psdi.lst is older than Gridharvest.out: the cell plots are from an earlier run|gmt-cellplots.sh -d cells -o out-here"
  "1|oldcell/$second_cell is older than Gridharvest.out: the cell plots are from an earlier run|gmt-cellplots.sh -d oldcell -o out-here -n 1"
)
expect_refusals stale
if draw "the frame of a run that adds a year" "$scripts/gmt-movie.sh" -d partly -o partly/a.gif; then
  [[ $(cat out) == "gmt-movie.sh: 1 frame, "*" pixels, in partly/a.gif" ]] &&
    verdict ok "the frame of a run that adds a year: drawn, its list's one frame" ||
    verdict failed "the frame of a run that adds a year: $(cat out)"
fi
# The message is the whole line.
"$scripts/gmt-movie.sh" -d again -o out-here.mp4 2>err || true
if [ "$(cat err)" = "gmt-movie.sh: again/Gridharvest.lst is older than Gridharvest.out: the frames are from an earlier run" ]; then
  verdict ok "the stale frames' message is the whole line"
else
  verdict failed "the stale frames' message: $(cat err)"
fi

folder_parts=(
  "1|dotdot/Gridharvest.lst line 2: '../2001.xyz' has a folder part|gmt-frames.sh -d dotdot -o out-here"
  "1|dotdot/Gridharvest.lst line 2: '../2001.xyz' has a folder part|gmt-movie.sh -d dotdot -o out-here.mp4"
  "1|absolute/Gridharvest.lst line 2: '$work/elsewhere/2001.xyz' has a folder part|gmt-frames.sh -d absolute -o out-here"
  "1|celldots/psdi.lst line 1: '../$first_cell' has a folder part|gmt-cellplots.sh -d celldots -n 1 -o out-here"
)
expect_refusals folder_parts
left=$(find . elsewhere -maxdepth 1 -type f -name '*.png' | head -n 3)
[ -z "$left" ] && verdict ok "no picture beside the files outside the run folders" ||
  verdict failed "pictures outside the output folders: $left"

folders=(
  "1|-o 'dir.mp4' is a folder: name the file to write|gmt-movie.sh -d good -o dir.mp4"
  "1|-o 'link.mp4' is a folder (a link to one): name the file to write|gmt-movie.sh -d good -o link.mp4 --force"
  "1|--output 'dir.png' is a folder: name the file to write|gmt-average.sh -d good --output dir.png --force"
  "1|-o 'dir.png' is a folder: name the file to write|gmt-area.sh -d good -o dir.png"
  "1|--output 'withfolder/Gridharvest.mp4' is a folder|gmt-movie.sh -d withfolder"
)
expect_refusals folders
left=$(find dir.mp4 dir.png withfolder/Gridharvest.mp4 -mindepth 1)
[ -z "$left" ] && verdict ok "the folders named as outputs are left empty" ||
  verdict failed "the folders named as outputs got: $left"

# Titles reach ffmpeg as text. Each title above a map is compared with the same text drawn
# by ffmpeg from a file, where it is taken as it is: Helvetica Bold (Nimbus Sans), 24 points
# at 160 pixels an inch.
font=$(fc-match -f '%{file}' 'Nimbus Sans:bold')
check_title() {
  local about=$1 png=$2 text=$3
  printf '%s' "$text" >title.txt
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=white:s=2000x200 -frames:v 1 \
    -vf "format=rgb24,drawtext=fontfile=$font:textfile=title.txt:expansion=none:fontsize=53:x=20:y=20" \
    title.png </dev/null
  if python3 "$checker" title "$png" layout title.png >check; then
    verdict ok "$about: $(cat check)"
  else
    verdict failed "$about: $(cat check)"
  fi
}
copy named good
mv named/2001.xyz "named/2001:fontcolor=red.xyz"
sed -i '2s|^2001.xyz |2001:fontcolor=red.xyz|' named/Gridharvest.lst
if GMT_SCRIPTS_LAYOUT=$work/layout draw "maps of a frame named 2001:fontcolor=red" \
  "$scripts/gmt-frames.sh" -d named -o named/maps -j 2; then
  check_title "the first frame's title" named/maps/2000.png 2000
  check_title "the frame named 2001:fontcolor=red" "named/maps/2001:fontcolor=red.png" "2001:fontcolor=red"
fi
if draw "animation of a frame named 2001:fontcolor=red" "$scripts/gmt-movie.sh" -d named -o named/a.mp4; then
  counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 named/a.mp4)
  [ "$counted" -eq 2 ] && verdict ok "animation of a frame named 2001:fontcolor=red: 2 frames" ||
    verdict failed "animation of a frame named 2001:fontcolor=red: $counted frames"
fi
titles=(
  "Composite: 1934"
  "it's 50% \\ {a} [b];c,d=e"
  "%{pts} \$HOME '' \\'"
)
for i in "${!titles[@]}"; do
  if GMT_SCRIPTS_LAYOUT=$work/layout draw "-T '${titles[i]}'" \
    "$scripts/gmt-frames.sh" -f good/2000.xyz -T "${titles[i]}" -o "titled/$i"; then
    check_title "-T '${titles[i]}'" "titled/$i/2000.png" "${titles[i]}"
  fi
done

# Labels and titles reach GMT as text: each pair of texts would be drawn alike if GMT read its
# codes in them (a backslash and three digits, @~ a switch to the symbol font), and differently
# when taken as they are.
pairs=(
  '\101|A'
  '@~@~A|A'
)
for pair in "${pairs[@]}"; do
  draw "average labelled '${pair%%|*}'" "$scripts/gmt-average.sh" -d good -o labels/a.png -l "${pair%%|*}" --force &&
    draw "average labelled '${pair#*|}'" "$scripts/gmt-average.sh" -d good -o labels/b.png -l "${pair#*|}" --force &&
    if cmp -s labels/a.png labels/b.png; then
      verdict failed "labels '${pair%%|*}' and '${pair#*|}' are drawn alike"
    else
      verdict ok "labels '${pair%%|*}' and '${pair#*|}' are drawn as they are"
    fi
done
# The same for the atlas's name in a cell plot's title, from the cell plot file (GMT draws a
# title holding @ codes otherwise than the same title without, so only the character code is
# a pair here).
for pair in '\101|A'; do
  for atlas in "${pair%%|*}" "${pair#*|}"; do
    copy atlas plots
    sed -i "2s|^ NADA| ${atlas//\\/\\\\}|" "atlas/$first_cell"
    draw "cell plot of the atlas '$atlas'" "$scripts/gmt-cellplots.sh" -d atlas -n 1 -o atlas/each ||
      continue
    mv "atlas/each/${first_cell%.xyz}.png" "atlas-$([ "$atlas" = A ] && echo b || echo a).png"
  done
  if [ -f atlas-a.png ] && [ -f atlas-b.png ]; then
    if cmp -s atlas-a.png atlas-b.png; then
      verdict failed "cell plots of the atlases '${pair%%|*}' and '${pair#*|}' are drawn alike"
    else
      verdict ok "cell plots of the atlases '${pair%%|*}' and '${pair#*|}' are drawn as they are"
    fi
  fi
  rm -f atlas-a.png atlas-b.png
done

# Folder names holding a newline: the run, the pictures and the animation in them.
newline=$'new\nline'
copy "$newline run" good
copy "$newline plots" plots
if draw "maps in a folder with a newline" "$scripts/gmt-frames.sh" -d "$newline run" -o "$newline run/maps" -j 2 &&
  draw "animation in a folder with a newline" "$scripts/gmt-movie.sh" -d "$newline run" -o "$newline run/a.mp4" &&
  draw "average in a folder with a newline" "$scripts/gmt-average.sh" -d "$newline run" -o "$newline run/a.png" &&
  draw "cell plots in a folder with a newline" "$scripts/gmt-cellplots.sh" -d "$newline plots" -o "$newline plots/pages" -j 2; then
  maps=$(find "$newline run/maps" -name '*.png' -printf x | wc -c)
  if [ "$maps" -eq 2 ] && [ -s "$newline run/a.mp4" ] && is_picture "$newline run/a.png" &&
    is_picture "$newline plots/pages/page-001.png"; then
    verdict ok "newlines in the folders: $maps maps, the animation, the average, the cell plots"
  else
    verdict failed "newlines in the folders: $maps maps of 2 ($(ls "$newline run/maps")), or a picture missing"
  fi
fi
# GMT keeps its session in the work folder, which would hold the newline of TMPDIR.
mkdir "tmp/$newline"
status=0
TMPDIR="$work/tmp/$newline" "$scripts/gmt-average.sh" -d good -o out-here.png >out 2>err || status=$?
rmdir "tmp/$newline"
if [ "$status" -eq 1 ] && grep -q "holds a newline, and GMT cannot keep its session in such a folder" err &&
  [ ! -e out-here.png ]; then
  verdict ok "TMPDIR with a newline: exit 1, $(tail -n 1 err)"
else
  verdict failed "TMPDIR with a newline: exit $status, $(cat err)"
fi

no_leftovers "names"
finish
