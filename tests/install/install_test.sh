#!/usr/bin/env bash
# Installs a build into a scratch prefix, as `cmake --install BUILD --prefix ~/.local` would,
# and uses what was installed the way a researcher does: from the folder holding the atlas, with
# the installed bin folder on PATH and the source and build folders out of sight.
#
#   install_test.sh BUILD_FOLDER EXAMPLES_FOLDER
set -euo pipefail
build=$(realpath "$1")
examples=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The netCDF import tool is a companion wherever the build has it.
companions="gridharvest-view"
grep -q '^GRIDHARVEST_IMPORT:BOOL=ON' "$build/CMakeCache.txt" && companions+=" gridharvest-import"
for name in gridharvest $companions gmt-frames.sh gmt-average.sh gmt-movie.sh gmt-cellplots.sh; do
  [ -x "$prefix/bin/$name" ] || fail "bin/$name is not installed as a program"
done
[ -f "$prefix/share/doc/gridharvest/README.md" ] || fail "README.md is not installed"
# Nothing else: the program, its companions, the scripts and the README.
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/gmt-average.sh ./bin/gmt-cellplots.sh ./bin/gmt-common.sh ./bin/gmt-frames.sh "
expected+="./bin/gmt-movie.sh ./bin/gridharvest "
[[ $companions == *gridharvest-import* ]] && expected+="./bin/gridharvest-import "
expected+="./bin/gridharvest-view "
expected+="./share/doc/gridharvest/README.md "
[ "$installed" = "$expected" ] || fail "installed files: $installed"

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
# The page of that run, by the installed companion.
run gridharvest-view >view.txt 2>&1 || fail "gridharvest-view on the run failed: $(cat view.txt)"
grep -q '<title>gridharvest ' Gridharvest.html 2>/dev/null || fail "gridharvest-view wrote no page"

# The scripts stand alone: their usage comes from the installed file itself, and no installed
# script names the source or build folder.
for script in gmt-frames.sh gmt-average.sh gmt-movie.sh gmt-cellplots.sh; do
  status=0
  run "$script" -h >"$work/usage" 2>&1 || status=$?
  [ "$status" -eq 0 ] && grep -q "^  *-d  folder of the run" "$work/usage" ||
    fail "$script -h: status $status, $(head -n 1 "$work/usage")"
done
source_folder=$(cd "$examples/.." && pwd)
if grep -l -e "$source_folder" -e "$build" "$prefix/bin"/*.sh; then
  fail "an installed script names the source or build folder"
fi

[ "$failed" -eq 0 ] && echo "installed and ran: $installed"
exit "$failed"
