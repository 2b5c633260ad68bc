#!/usr/bin/env bash
# The animation and the maps of real runs on the sample atlas: gmt-movie.sh writes an MP4 that
# common players take (H.264, yuv420p, even size, one video frame per frame file) and an
# animated GIF; gmt-frames.sh draws maps whose cells have the colours of their values and meet
# without gaps, with the grid spacing worked out from the coordinates. Exits 77 (skipped) where
# GMT, ffmpeg or python3 is missing.
#
#   gmt_movie_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"

# Prints codec, pixel format, width, height and counted frames of the first video stream,
# separated by commas, in this order.
probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,pix_fmt,width,height,nb_read_frames -of default=nw=0 "$1" |
    awk -F= '{ v[$1] = $2 } END { print v["codec_name"] "," v["pix_fmt"] "," v["width"] "," v["height"] "," v["nb_read_frames"] }'
}

# Every cell of the sample atlas has a value from 1896 on; symbol sizes (Weight column).
run sized "" "y
1990,2001
" "1
1
5.5"
frames=$(listed_frames "$work/sized")
[ "$frames" -eq 12 ] || verdict failed "the run with sizes lists $frames frames, not 12"

if draw "MP4" "$scripts/gmt-movie.sh" -d "$work/sized" -j 2; then
  IFS=, read -r codec format width height counted <<<"$(probe "$work/sized/Gridharvest.mp4")"
  if [ "$codec" = h264 ] && [ "$format" = yuv420p ] && [ $((width % 2)) -eq 0 ] &&
    [ $((height % 2)) -eq 0 ] && [ "$counted" -eq "$frames" ]; then
    verdict ok "MP4: h264, yuv420p, ${width}x$height, $counted frames for $frames frame files"
  else
    verdict failed "MP4: $codec, $format, ${width}x$height, $counted frames for $frames frame files"
  fi
fi

if draw "GIF" "$scripts/gmt-movie.sh" -d "$work/sized" -o "$work/sized/anim.gif" -r 4; then
  IFS=, read -r codec _ width height counted <<<"$(probe "$work/sized/anim.gif")"
  if [ "$codec" = gif ] && [ "$counted" -eq "$frames" ]; then
    verdict ok "GIF: ${width}x$height, $counted frames"
  else
    verdict failed "GIF: $codec, ${width}x$height, $counted frames for $frames frame files"
  fi
fi

# The maps, with the palette and layout that the checker needs.
palette=$work/palette.cpt
gmt makecpt -Croma -T-6/6 -D -Fr >"$palette"
check_map() {
  local about=$1 frame=$2 png=$3
  if python3 "$checker" cells "$frame" "$png" "$work/layout" "$palette" >"$work/check"; then
    verdict ok "$about: $(tail -n 1 "$work/check")"
  else
    verdict failed "$about:"
    cat "$work/check"
  fi
}

if GMT_SCRIPTS_LAYOUT=$work/layout draw "maps of frames with sizes" \
  "$scripts/gmt-frames.sh" -d "$work/sized" -j 2; then
  drawn=$(find "$work/sized/png" -name '*.png' | wc -l)
  others=$(find "$work/sized/png" -type f ! -name '*.png' | wc -l)
  if [ "$drawn" -eq "$frames" ] && [ "$others" -eq 0 ] && grep -qx "gmt-frames.sh: $frames maps in .*" "$work/out"; then
    verdict ok "maps of frames with sizes: $drawn PNG files and nothing else"
  else
    verdict failed "maps of frames with sizes: $drawn PNG files and $others other files; $(cat "$work/out")"
  fi
  # 1990.xyz holds a line for every cell of the grid.
  [ "$(grep -c 's$' "$work/sized/1990.xyz")" -eq "$(grep -c . "$work/atlas/grid.txt")" ] ||
    verdict failed "1990.xyz does not hold every cell"
  # The first and the last frame: each map shows its own year's values.
  for year in 1990 2001; do
    check_map "every cell of $year in its colour, no gap between cells" \
      "$work/sized/$year.xyz" "$work/sized/png/$year.png"
  done
fi

# The spacing worked out from the coordinates is the grid's: the same maps as with -g 2.5.
if draw "maps with -g 2.5" "$scripts/gmt-frames.sh" -d "$work/sized" -o "$work/sized/given" -g 2.5; then
  if cmp -s "$work/sized/png/1995.png" "$work/sized/given/1995.png"; then
    verdict ok "spacing worked out from the coordinates equals the grid spacing 2.5"
  else
    verdict failed "maps with the spacing worked out differ from those with -g 2.5"
  fi
fi

# The early years of the sample atlas miss many cells: 1850 holds only the westernmost column,
# so the longitude spacing comes from the latitudes. Header line, three columns.
run header "" "y
1850,1851
" "1
2"
if GMT_SCRIPTS_LAYOUT=$work/layout draw "maps of sparse frames" \
  "$scripts/gmt-frames.sh" -d "$work/header" -o "$work/header/maps" -z -6/6; then
  for year in 1850 1851; do
    check_map "sparse frame $year: its cells in their colours, no gap between them" \
      "$work/header/$year.xyz" "$work/header/maps/$year.png"
  done
  grep -qx "gmt-frames.sh: 2 maps in .*" "$work/out" || verdict failed "wrong count: $(cat "$work/out")"
fi

# No header line; a single frame; its map says "1 map".
run bare "" "y
2005,2005
" "1
3"
if draw "MP4 of one frame without header" "$scripts/gmt-movie.sh" -d "$work/bare" -o "$work/bare/one.mp4"; then
  IFS=, read -r codec format _ _ counted <<<"$(probe "$work/bare/one.mp4")"
  if [ "$codec/$format/$counted" = h264/yuv420p/1 ]; then
    verdict ok "MP4 of one frame without header: one video frame"
  else
    verdict failed "MP4 of one frame: $codec $format $counted frames"
  fi
fi
if draw "map of one frame" "$scripts/gmt-frames.sh" -d "$work/bare"; then
  if grep -qx "gmt-frames.sh: 1 map in .*" "$work/out" && is_picture "$work/bare/png/2005.png"; then
    verdict ok "one frame: \"1 map\" and its picture"
  else
    verdict failed "one frame: $(cat "$work/out")"
  fi
fi

# Three frames, two at a time: the last batch of frames is filled up with an empty one, which
# must not reach the video or the maps.
run three "" "y
2003,2005
" "1
3"
if draw "MP4 of three frames" "$scripts/gmt-movie.sh" -d "$work/three" -j 2; then
  IFS=, read -r _ _ _ _ counted <<<"$(probe "$work/three/Gridharvest.mp4")"
  if [ "$counted" -eq 3 ]; then
    verdict ok "MP4 of three frames coloured two at a time: 3 video frames"
  else
    verdict failed "MP4 of three frames coloured two at a time: $counted video frames"
  fi
fi
# Drawn again: without --force the animation is kept and nothing is drawn; with it, it is
# replaced (a narrower colour range changes the pictures).
cp "$work/three/Gridharvest.mp4" "$work/three/first.mp4"
status=0
"$scripts/gmt-movie.sh" -d "$work/three" -z -3/3 >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -eq 1 ] && cmp -s "$work/three/Gridharvest.mp4" "$work/three/first.mp4" &&
  [ "$(cat "$work/err")" = "gmt-movie.sh: '$work/three/Gridharvest.mp4' exists; it was kept (use --force to replace it)" ]; then
  verdict ok "MP4 again without --force: exit 1, kept"
else
  verdict failed "MP4 again without --force: exit $status, $(cat "$work/err")"
fi
if draw "MP4 again with --force" "$scripts/gmt-movie.sh" -d "$work/three" -z -3/3 --force; then
  IFS=, read -r _ _ _ _ counted <<<"$(probe "$work/three/Gridharvest.mp4")"
  if [ "$counted" -eq 3 ] && ! cmp -s "$work/three/Gridharvest.mp4" "$work/three/first.mp4"; then
    verdict ok "MP4 again with --force: replaced, 3 video frames"
  else
    verdict failed "MP4 again with --force: $counted video frames, or the old animation kept"
  fi
fi
if GMT_SCRIPTS_LAYOUT=$work/layout draw "maps of three frames" "$scripts/gmt-frames.sh" -d "$work/three" -j 2; then
  [ "$(find "$work/three/png" -type f | wc -l)" -eq 3 ] || verdict failed "three frames: not 3 maps"
  check_map "the third of three frames: its own values" "$work/three/2005.xyz" "$work/three/png/2005.png"
fi

no_leftovers "movie and maps"
finish
