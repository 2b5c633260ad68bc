#!/usr/bin/env bash
# Every installed program and script on its shared options, one case a row of the *.cases files
# beside this harness (one file for each program or script, named after it):
#
#   COMMAND | FOLDER | ARGUMENTS | EXIT | STREAM | TEXT
#
# COMMAND is the name as installed, "gmt:NAME" for a case that needs GMT and ffmpeg (skipped,
# saying so, where they are missing). FOLDER is the scratch folder the case runs in, a fresh
# copy each time: frames (a whole run of the sample atlas with export 1), cells (with export 2),
# empty, or atlas (atlas.nc, a small netCDF atlas); each also holds outputs that exist already
# (taken.png taken.mp4 taken.gif taken.csv taken.html taken.nc taken-grid.txt taken-recon.txt
# taken.xyz, and taken/ holding 1850.png and page-001.png; folders named folder.mp4 and
# folder.png). ARGUMENTS are shell words, as typed.
# EXIT is the exit status; STREAM out or err, whose first line must hold TEXT (an empty TEXT: the
# stream must be empty). Lines starting with # are comments.
#
#   commandline_test.sh [--no-drawing] FOLDER...
#
# --no-drawing skips the gmt: cases, for a second run over the same scripts (an install's) whose
# drawing the first run has shown.
# The FOLDERs hold the programs (gridharvest, gridharvest-*) and the scripts (gmt-*.sh): an
# install's bin/, or the build tree's program folders and the source's scripts/. Each program
# found must have a cases file, and so must each script.
set -euo pipefail
drawing=true
if [ "${1:-}" = --no-drawing ]; then
  drawing=false
  shift
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples=$here/../../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The programs and scripts of the folders, by name; the first folder that holds a name wins.
declare -A path_of=()
searched="$*"
search_path=""
for folder in "$@"; do
  folder=$(cd "$folder" && pwd)
  search_path+="$folder:"
  for file in "$folder"/gridharvest "$folder"/gridharvest-* "$folder"/gmt-*.sh; do
    [[ -f $file && -x $file ]] || continue
    name=${file##*/}
    [ -n "${path_of[$name]:-}" ] || path_of[$name]=$file
  done
done
[ "${#path_of[@]}" -gt 0 ] || {
  echo "FAILED: no program in $*"
  exit 1
}

# Every program and every script has its cases.
for name in "${!path_of[@]}"; do
  [ -f "$here/$name.cases" ] && continue
  if [[ $name == gmt-*.sh ]]; then
    fail "the script $name has no $name.cases"
  else
    fail "the program $name has no $name.cases"
  fi
done

# The scratch folders, made once. Each case gets a copy of its folder.
scratch=$work/scratch
mkdir -p "$scratch"/{frames,cells,empty,atlas}
run_sample() {
  cp "$examples"/grid.txt "$examples"/recon.txt "$1"/
  printf '%s\n' grid.txt 1 recon.txt 1 0 1 f 90.0 -90.0 180.0 -180.0 t n "${@:2}" '' |
    (cd "$1" && "${path_of[gridharvest]}" >console.txt 2>&1) ||
    fail "the run of the sample atlas in $1 failed: $(tail -n 3 "$1/console.txt")"
  rm -f "$1"/console.txt
}
atlas_made=true
if [ -n "${path_of[gridharvest]:-}" ]; then
  run_sample "$scratch/frames" 1 2
  run_sample "$scratch/cells" 2
fi
if command -v ncgen >/dev/null; then
  ncgen -o "$scratch/atlas/atlas.nc" "$here/../import/classic_noleap.cdl"
else
  atlas_made=false
fi
for folder in frames cells empty atlas; do
  for name in taken.png taken.mp4 taken.gif taken.csv taken.html taken.nc taken-grid.txt \
    taken-recon.txt taken.xyz; do
    echo "kept" >"$scratch/$folder/$name"
  done
  mkdir "$scratch/$folder/taken"
  echo "kept" >"$scratch/$folder/taken/1850.png"
  echo "kept" >"$scratch/$folder/taken/page-001.png"
  mkdir "$scratch/$folder/folder.mp4" "$scratch/$folder/folder.png"
done
have_gmt=true
command -v gmt >/dev/null && command -v ffmpeg >/dev/null || have_gmt=false

# run_case FILE LINE_NUMBER COMMAND FOLDER ARGUMENTS EXIT STREAM TEXT
run_case() {
  local where="$1:$2" command=$3 folder=$4 arguments=$5 want_status=$6 stream=$7 text=$8
  if [[ $command == gmt:* ]]; then
    command=${command#gmt:}
    if ! $drawing; then
      echo "skipped $where: $command $arguments: drawing is left to the run on the build tree"
      skipped=$((skipped + 1))
      return
    fi
    if ! $have_gmt; then
      echo "skipped $where: $command $arguments: GMT or ffmpeg is not installed"
      skipped=$((skipped + 1))
      return
    fi
  fi
  local program=${path_of[$command]:-}
  if [ -z "$program" ]; then
    echo "skipped $where: $command is not installed in $searched"
    skipped=$((skipped + 1))
    return
  fi
  if [ "$folder" = atlas ] && ! $atlas_made; then
    echo "skipped $where: $command $arguments: ncgen is not installed to make atlas.nc"
    skipped=$((skipped + 1))
    return
  fi
  case $folder in frames | cells | empty | atlas) ;; *)
    fail "$where: no scratch folder '$folder'"
    return
    ;;
  esac
  case $stream in out | err) ;; *)
    fail "$where: STREAM is out or err, not '$stream'"
    return
    ;;
  esac
  rm -rf "$work/case"
  cp -a "$scratch/$folder" "$work/case"
  local status=0
  (
    cd "$work/case"
    eval "set -- $arguments"
    PATH="$search_path$PATH" TERM=dumb LC_ALL=C exec timeout 300 "$program" "$@"
  ) >"$work/out" 2>"$work/err" </dev/null || status=$?
  local first
  first=$(head -n 1 "$work/$stream")
  local shown="$command $arguments (in $folder)"
  [ "$status" = "$want_status" ] ||
    fail "$where: $shown: exit status $status, not $want_status; $(head -n 1 "$work/err")"
  if [ -z "$text" ]; then
    [ ! -s "$work/$stream" ] || fail "$where: $shown: std$stream is not empty: $first"
  else
    [[ $first == *"$text"* ]] || fail "$where: $shown: the first line of std$stream is '$first'"
  fi
  cases=$((cases + 1))
}

cases=0
skipped=0
for file in "$here"/*.cases; do
  number=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    # An empty TEXT leaves the line ending in " |".
    [[ $line == *" |" ]] && line+=" "
    fields=()
    for _ in 1 2 3 4 5; do
      if [[ $line != *" | "* ]]; then
        fields=()
        break
      fi
      field=${line%% | *}
      field=${field#"${field%%[![:space:]]*}"}
      fields+=("${field%"${field##*[![:space:]]}"}")
      line=${line#* | }
    done
    if [ "${#fields[@]}" -ne 5 ]; then
      fail "${file##*/}:$number: not COMMAND | FOLDER | ARGUMENTS | EXIT | STREAM | TEXT"
      continue
    fi
    line=${line#"${line%%[![:space:]]*}"}
    run_case "${file##*/}" "$number" "${fields[@]}" "${line%"${line##*[![:space:]]}"}"
  done <"$file"
done

echo "$cases cases run, $skipped skipped"
exit "$failed"
