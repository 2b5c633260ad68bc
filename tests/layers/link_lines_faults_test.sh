#!/usr/bin/env bash
# The link line check (link_lines_test.sh) on trees of three folders, bottom/, middle/ on it and
# top/ on both, one fault to a tree: it must fail naming the fault, and pass the tree with none.
# Usage: link_lines_faults_test.sh CHECK
set -euo pipefail
check=${1:?usage: link_lines_faults_test.sh CHECK}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_tree NAME TOP_CMAKE TOP_INCLUDES [BOTTOM_INCLUDE [BOTTOM_LINKS]]: top/ is built by
# TOP_CMAKE, in the main CMakeLists.txt or, for a companion of its own, in top/CMakeLists.txt;
# top/top.cpp holds TOP_INCLUDES (one a line).
make_tree() {
  local dir=$work/$1 top_cmake=$2 top_includes=$3 bottom_include=${4:-} bottom_links=${5:-}
  mkdir -p "$dir/src/bottom" "$dir/src/middle" "$dir/src/top"
  {
    echo "# The three folders (a comment naming target_link_libraries(top PUBLIC bottom))"
    echo "gridharvest_library(bottom"
    echo "  bottom.cpp"
    echo ")"
    [[ -n $bottom_links ]] && echo "target_link_libraries(bottom PUBLIC $bottom_links)"
    echo "gridharvest_library(middle middle.cpp)"
    echo "target_link_libraries(middle"
    echo "  PUBLIC bottom Threads::Threads)"
    if [[ $top_cmake == gridharvest_netcdf_companion* ]]; then
      echo "add_subdirectory(src/top)"
      echo "$top_cmake" >"$dir/src/top/CMakeLists.txt"
    else
      echo "$top_cmake"
    fi
  } >"$dir/CMakeLists.txt"
  printf '#include "bottom/bottom.h"\n%s\n' "$bottom_include" >"$dir/src/bottom/bottom.cpp"
  printf '#include <vector>\n#include "middle/middle.h"\n#include "bottom/bottom.h"\n' \
    >"$dir/src/middle/middle.cpp"
  printf '#include "top/top.h"\n%s\n' "$top_includes" >"$dir/src/top/top.cpp"
}

both=$'#include "middle/middle.h"\n#include "bottom/bottom.h"'
library_top=$'gridharvest_library(top top.cpp)\ntarget_link_libraries(top PUBLIC middle bottom)'
companion_top='gridharvest_netcdf_companion(top-program toplib SWITCH SOURCES top.cpp LINKS middle)'

failures=0
# expect NAME STATUS MESSAGE: the check on tree NAME exits with STATUS and says MESSAGE.
expect() {
  local name=$1 status=$2 message=$3 output code=0
  output=$(bash "$check" "$work/$name" 2>&1) || code=$?
  if [[ $code != "$status" || $output != *"$message"* ]]; then
    echo "FAIL $name: exit $code, expected $status with: $message" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

make_tree sound "$library_top" "$both"
expect sound 0 "3 folders, 3 files; each folder includes exactly the folders its link line names"

make_tree through_middle $'gridharvest_library(top top.cpp)\ntarget_link_libraries(top PUBLIC middle)' "$both"
expect through_middle 1 "src/top/top.cpp:3: includes bottom/, which the link line of top does not name"

make_tree in_vain "$library_top" '#include "middle/middle.h"'
expect in_vain 1 "src/top/: the link line of top names bottom, which no file of the folder includes"

make_tree climbing "$library_top" "$both"$'\n#include "../bottom/bottom.h"'
expect climbing 1 "src/top/top.cpp:4: includes through ../"

make_tree companion "$companion_top" "$both"
expect companion 1 "src/top/top.cpp:3: includes bottom/, which the link line of toplib does not name"

make_tree circle "$library_top" "$both" '#include "top/top.h"' top
expect circle 1 "the link lines make a circle"

make_tree unbuilt "" ""
expect unbuilt 1 "src/top/: the CMake files build no library of it"

if ((failures > 0)); then exit 1; fi
echo "link line check: every fault named, the sound tree passed"
