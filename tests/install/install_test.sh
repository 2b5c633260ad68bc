#!/usr/bin/env bash
# Installs a build into a scratch prefix, as `cmake --install BUILD --prefix ~/.local` would,
# and uses what was installed the way a researcher does: from the folder holding the atlas, with
# the installed bin folder on PATH and the source and build folders out of sight.
#
#   install_test.sh BUILD_FOLDER EXAMPLES_FOLDER
set -euo pipefail
build=$(realpath "$1")
examples=$(realpath "$2")
source_folder=$(cd "$examples/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The netCDF import and export tools are companions wherever the build has them.
companions="gridharvest-view"
grep -q '^GRIDHARVEST_IMPORT:BOOL=ON' "$build/CMakeCache.txt" && companions+=" gridharvest-import"
exporter=""
grep -q '^GRIDHARVEST_EXPORT:BOOL=ON' "$build/CMakeCache.txt" && exporter="gridharvest-export"
companions+=" $exporter"
for name in gridharvest gridharvest-extract gridharvest-stats $companions gmt-frames.sh gmt-average.sh gmt-area.sh \
  gmt-movie.sh gmt-cellplots.sh; do
  [ -x "$prefix/bin/$name" ] || fail "bin/$name is not installed as a program"
done
[ -f "$prefix/share/doc/gridharvest/README.md" ] || fail "README.md is not installed"
# Nothing else: the program, its companions, the scripts, the parts they share in
# share/gridharvest (none of them a program) and the README.
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/gmt-area.sh ./bin/gmt-average.sh ./bin/gmt-cellplots.sh ./bin/gmt-frames.sh "
expected+="./bin/gmt-movie.sh ./bin/gridharvest "
[ -n "$exporter" ] || expected+="./bin/gridharvest-extract "
[ -n "$exporter" ] && expected+="./bin/gridharvest-export ./bin/gridharvest-extract "
[[ $companions == *gridharvest-import* ]] && expected+="./bin/gridharvest-import "
expected+="./bin/gridharvest-stats ./bin/gridharvest-view "
expected+="./share/doc/gridharvest/README.md "
shared="gmt-average-axes.awk gmt-average-means.awk gmt-cellplot-files.awk gmt-cellplot-page.sh "
shared+="gmt-colour-batch.sh gmt-common.sh gmt-frame-grid.awk gmt-lay-grid.awk"
for name in $shared; do expected+="./share/gridharvest/$name "; done
[ "$installed" = "$expected" ] || fail "installed files: $installed"
for name in $shared; do
  [ ! -x "$prefix/share/gridharvest/$name" ] || fail "share/gridharvest/$name is installed as a program"
done

# A run in the atlas folder, found through PATH, from a clean environment.
mkdir "$work/atlas"
cp "$examples"/* "$work/atlas/"
cd "$work/atlas"
run() { env -i PATH="$prefix/bin:/usr/bin:/bin" TERM=dumb LC_ALL=C "$@"; }
version=$(run gridharvest --version)
[[ $version =~ ^gridharvest\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
printf '%s\n' grid.txt 1 recon.txt 1 0 1 f 41.0 39.0 -104.0 -106.0 t n 3 '' |
  run gridharvest >console.txt 2>errors.txt || fail "the installed program's run failed"
grep -q 'Normal termination of Program' console.txt || fail "no normal termination"
[ "$(head -n 1 Gridharvest.out)" = " nrows =      1" ] || fail "extract table: $(head -n 1 Gridharvest.out)"
[ -s Gridharvest.ave ] || fail "no regional average"
# The scripted run of the same answers writes the same files.
run gridharvest extract --grid grid.txt --recon recon.txt --code NADA --region -106/-104/39/41 \
  -d scripted 2>errors.txt || fail "the installed gridharvest extract: $(cat errors.txt)"
cmp -s Gridharvest.out scripted/Gridharvest.out && cmp -s Gridharvest.ave scripted/Gridharvest.ave ||
  fail "the installed gridharvest extract wrote other files than the dialogue"
# The statistics companion reads the run's files where they are.
run gridharvest-stats area -o area.csv 2>errors.txt || fail "gridharvest-stats area: $(cat errors.txt)"
[ "$(head -n 1 area.csv)" = $'year,cells,below,fraction,count_fraction\r' ] || fail "area.csv: $(head -n 1 area.csv)"
if [ -n "$exporter" ]; then
  run gridharvest-export --csv run.csv --netcdf run.nc >/dev/null 2>"$work/export-errors" ||
    fail "the installed export failed: $(cat "$work/export-errors")"
  [ "$(sed -n 2p run.csv | cut -d, -f1)" = 1 ] && [ -s run-average.csv ] && [ -s run.nc ] ||
    fail "the installed export wrote no results"
fi
# The page of that run, by the installed companion.
run gridharvest-view >view.txt 2>&1 || fail "gridharvest-view on the run failed: $(cat view.txt)"
grep -q '<title>gridharvest ' Gridharvest.html 2>/dev/null || fail "gridharvest-view wrote no page"

# The help and README name every program and script put into bin/, and nothing else: the help
# names the companions of its commands (those this build leaves out too) and the scripts, the
# README's install paragraph the scripts.
in_bin=$(cd "$prefix/bin" && ls | grep -vx gridharvest | sort)
in_help=$(run gridharvest --help | awk '
  /^Commands:/ { list = "commands"; next }
  /^Drawing scripts/ { list = "scripts"; next }
  /^$/ { list = "" }
  list == "commands" && /^  [a-z]/ { print "gridharvest-" $1 }
  list == "scripts" && /^  [a-z]/ { print $1 }' | sort)
left_out=""
[[ $companions == *gridharvest-import* ]] || left_out+="gridharvest-import"$'\n'
[ -n "$exporter" ] || left_out+="gridharvest-export"$'\n'
expected_help=$(printf '%s\n%s' "$in_bin" "$left_out" | grep -v '^$' | sort)
[ "$in_help" = "$expected_help" ] ||
  fail "gridharvest --help names: $(echo $in_help); bin/ holds: $(echo $in_bin)"
in_readme=$(tr '\n' ' ' <"$prefix/share/doc/gridharvest/README.md" |
  grep -o 'the GMT drawing scripts ([^)]*)' | grep -o 'gmt-[a-z]*\.sh' | sort)
[ "$in_readme" = "$(echo "$in_bin" | grep '\.sh$')" ] ||
  fail "README's install paragraph names the scripts: $(echo $in_readme)"

# The command words run the companions installed beside the program, each its own --help.
# shellcheck disable=SC2086  # one companion a word
bash "$source_folder/tests/run/companion_help_test.sh" "$prefix/bin" gridharvest-extract gridharvest-stats $companions \
  >"$work/words.log" || fail "the installed command words: $(grep FAILED "$work/words.log" | head -n 3)"
# ... and are found through PATH.
if [[ $companions == *gridharvest-import* ]]; then
  [ "$(run gridharvest import --version)" = "$(run gridharvest-import --version)" ] ||
    fail "gridharvest import --version is not gridharvest-import's"
fi

# The scripts stand alone: their usage comes from the installed file itself and names the
# script as installed, however it was called, their version is the program's, and no installed
# script or shared part names the source or build folder.
for script in gmt-frames.sh gmt-average.sh gmt-area.sh gmt-movie.sh gmt-cellplots.sh; do
  status=0
  run "$script" -h >"$work/usage" 2>&1 || status=$?
  [ "$status" -eq 0 ] && grep -q "^  -d, --dir RUN_FOLDER  *folder of the run" "$work/usage" ||
    fail "$script -h: status $status, $(head -n 1 "$work/usage")"
  [[ $(head -n 1 "$work/usage") == "usage: $script ["* ]] && ! grep -q "scripts/" "$work/usage" ||
    fail "$script -h does not name the script: $(head -n 1 "$work/usage")"
  (cd "$prefix" && run "bin/$script" -h >"$work/usage" 2>&1) || true
  [[ $(head -n 1 "$work/usage") == "usage: $script ["* ]] ||
    fail "bin/$script -h does not name the script: $(head -n 1 "$work/usage")"
  [ "$(run "$script" --version)" = "$script ${version#gridharvest }" ] ||
    fail "$script --version printed '$(run "$script" --version)', not '$script ${version#gridharvest }'"
done
if grep -l -e "$source_folder" -e "$build" "$prefix/bin"/*.sh "$prefix/share/gridharvest"/*; then
  fail "an installed script names the source or build folder"
fi
# The installed awk programs, on the fixtures of their own test.
bash "$source_folder/tests/scripts/gmt_awk_test.sh" "$prefix/share/gridharvest" >"$work/awk.log" ||
  fail "the installed awk programs: $(grep FAILED "$work/awk.log" | head -n 3)"

# Every installed program and script on its shared options, the cases of the build tree's test.
bash "$source_folder/tests/commandline/commandline_test.sh" --no-drawing "$prefix/bin" >"$work/commandline.log" ||
  fail "the installed command lines: $(grep -m 3 FAILED "$work/commandline.log")"

[ "$failed" -eq 0 ] && echo "installed and ran: $installed"
exit "$failed"
