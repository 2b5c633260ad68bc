#!/usr/bin/env bash
# GMT failing or the script being stopped half-way: a stand-in `gmt` first on PATH runs the real
# one except for one module, which fails (or hangs). A failure mid-map ends the script with a
# non-zero status and a message naming the module, and leaves no output and no work folder; a
# TERM while the workers draw stops them with the script; folders whose names hold blanks are
# drawn into like any other. Exits 77 (skipped) where GMT, ffmpeg or python3 is missing.
#
#   gmt_failure_test.sh PROGRAM SAMPLE_ATLAS_TOOL SCRIPTS_FOLDER
set -euo pipefail
source "$(dirname "$0")/gmt_testlib.sh"

run good "" "y
2000,2003
" "1
2"
stride=60 run plots "" "n
" "2"
cd "$work"

# The stand-in: GMT_FAIL fails its module with status 3; GMT_HANG hangs in its module (sleep,
# its process id noted in GMT_HANG_PIDS); every other module is the real GMT's.
mkdir stand-in
real_gmt=$(command -v gmt)
cat >stand-in/gmt <<STANDIN
#!/bin/sh
if [ "\$1" = "\${GMT_FAIL:-}" ]; then echo "stand-in gmt: \$1 fails" >&2; exit 3; fi
if [ "\$1" = "\${GMT_HANG:-}" ]; then echo \$\$ >>"\$GMT_HANG_PIDS"; exec sleep 60; fi
exec "$real_gmt" "\$@"
STANDIN
chmod +x stand-in/gmt

# Each case: the module that fails, the script, its arguments. Outputs are aimed at out-here,
# which must not exist afterwards.
cases=(
  "pscoast|gmt-frames.sh -d good -o out-here"
  "psscale|gmt-movie.sh -d good -o out-here.mp4"
  "psconvert|gmt-frames.sh -d good -o out-here"
  "grdimage|gmt-frames.sh -d good -o out-here -j 2"
  "basemap|gmt-average.sh -d good -o out-here/a.png"
  "plot|gmt-average.sh -d good -o out-here/a.png"
  "text|gmt-average.sh -d good -o out-here/a.png"
  "plot|gmt-cellplots.sh -d plots -o out-here -n 2 -j 2"
  "text|gmt-cellplots.sh -d plots -o out-here --panels 2"
)
for case in "${cases[@]}"; do
  module=${case%%|*}
  read -r -a command <<<"${case#*|}"
  status=0
  GMT_FAIL=$module PATH="$work/stand-in:$PATH" "$scripts/${command[0]}" "${command[@]:1}" >out 2>err ||
    status=$?
  left=$(leftovers)
  if [ "$status" -eq 1 ] && grep -q "gmt $module failed" err && [ -z "$left" ] && [ ! -s out ]; then
    verdict ok "$module failing in ${command[*]}: exit 1, $(grep "gmt $module failed" err | head -n 1)"
  else
    verdict failed "$module failing in ${command[*]}: exit $status, wanted 1, a message naming gmt $module, nothing left ($left):"
    cat err
  fi
  rm -rf out-here*
done

# Blanks in the run folder, the output folder and the temporary folder, where the work folder
# is made: each reaches the drawing whole.
mkdir -p "with blank/tmp dir"
cp -a good "with blank/run one"
cp -a plots "with blank/plots one"
export TMPDIR="$work/with blank/tmp dir"
if draw "maps with blanks in the folders" "$scripts/gmt-frames.sh" -d "with blank/run one" \
  -o "with blank/maps one" -j 2 && draw "animation with blanks in the folders" \
  "$scripts/gmt-movie.sh" -d "with blank/run one" -o "with blank/run one/a b.mp4" &&
  draw "average with blanks in the folders" "$scripts/gmt-average.sh" \
    -d "with blank/run one" -o "with blank/run one/a b.png" &&
  draw "cell plots with blanks in the folders" "$scripts/gmt-cellplots.sh" \
    -d "with blank/plots one" -o "with blank/plots one/pages" -j 2; then
  frames=$(listed_frames "with blank/run one")
  maps=$(find "with blank/maps one" -name '*.png' | wc -l)
  if [ "$maps" -eq "$frames" ] && is_picture "with blank/run one/a b.png" &&
    [ -s "with blank/run one/a b.mp4" ] && is_picture "with blank/plots one/pages/page-001.png"; then
    verdict ok "blanks in the folders: $maps maps, the animation, the average, the cell plots"
  else
    verdict failed "blanks in the folders: $maps maps of $frames frames, or a picture missing"
  fi
fi
[ -z "$(ls -A "$TMPDIR")" ] || verdict failed "a work folder is left in $TMPDIR: $(ls -A "$TMPDIR")"
export TMPDIR=$work/tmp

# True while PID runs: a process that ended but whose parent has not reaped it yet (a zombie)
# has ended.
running() {
  local state
  state=$(ps -o stat= -p "$1" || true)
  [ -n "$state" ] && [[ $state != Z* ]]
}

# TERM while the workers colour the frames: the script ends at once with status 143, and the GMT
# runs it started end with it.
for script in gmt-frames.sh gmt-cellplots.sh; do
  rm -f hung
  : >hung
  case $script in
    gmt-frames.sh) module=grdimage arguments=(-d good -o out-here -j 2) ;;
    gmt-cellplots.sh) module=begin arguments=(-d plots -o out-here -n 1 -j 2) ;;
  esac
  GMT_HANG=$module GMT_HANG_PIDS=$work/hung PATH="$work/stand-in:$PATH" \
    "$scripts/$script" "${arguments[@]}" >out 2>err &
  script_pid=$!
  for _ in $(seq 100); do [ "$(wc -l <hung)" -ge 2 ] && break; sleep 0.1; done
  kill -TERM "$script_pid"
  for _ in $(seq 100); do running "$script_pid" || break; sleep 0.1; done
  ended_at_once=yes
  if running "$script_pid"; then
    ended_at_once=no
    kill -KILL "$script_pid"
  fi
  status=0
  wait "$script_pid" || status=$?
  sleep 0.5
  alive=()
  while read -r pid; do running "$pid" && alive+=("$pid"); done <hung
  left=$(find out-here tmp -mindepth 0 2>/dev/null | grep -v '^tmp$' | head -n 3 || true)
  if [ "$ended_at_once" = yes ] && [ "$status" -eq 143 ] && [ "$(wc -l <hung)" -ge 2 ] &&
    [ ${#alive[@]} -eq 0 ] && [ -z "$left" ]; then
    verdict ok "TERM to $script: exit 143, its $(wc -l <hung) hung GMT runs ended, nothing left"
  else
    verdict failed "TERM to $script: ended within 10 s: $ended_at_once, exit $status, $(wc -l <hung) GMT runs hung, still running: ${alive[*]:-none}, left: $left"
    cat err
    for pid in "${alive[@]}"; do kill "$pid" 2>/dev/null || true; done
  fi
  rm -rf out-here
done

no_leftovers "failures"
finish
