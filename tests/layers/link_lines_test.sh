#!/usr/bin/env bash
# Every folder of src/ is one library whose link line (its target_link_libraries in the CMake
# files, and the LINKS of a companion built in the folder's own CMakeLists.txt) names exactly
# the folders of src/ that the folder's files include, and the link lines make no circle. An
# include of a folder linked only through another library builds while hiding the direction of
# use; a folder linked but never included is a link that says nothing. Fails naming the file
# and line of each include of a folder missing from the including folder's link line, each
# folder a link line names in vain, and a circle.
# Usage: link_lines_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: link_lines_test.sh SOURCE_DIR}
src=$root/src
shopt -s nullglob

declare -A is_folder=()
folders=()
for folder in "$src"/*/; do
  folder=$(basename "$folder")
  folders+=("$folder")
  is_folder[$folder]=1
done
if ((${#folders[@]} == 0)); then
  echo "no folders under $src" >&2
  exit 1
fi

# The CMake files without their comments, one call a line.
calls() {
  sed -e 's/^[[:space:]]*#.*$//' -e 's/[[:space:]]#.*$//' "$@" | tr '\n' ' ' | sed 's/)/)\n/g'
}
cmake_calls=$(calls "$root/CMakeLists.txt" "$src"/*/CMakeLists.txt)

# The library built from `folder`: the folder's own name, or the library of the companion its
# own CMakeLists.txt builds.
library_of() {
  local folder=$1
  if grep -qE "gridharvest_library\([[:space:]]*$folder[[:space:]]" <<<"$cmake_calls"; then
    echo "$folder"
  elif [[ -f $src/$folder/CMakeLists.txt ]]; then
    calls "$src/$folder/CMakeLists.txt" | sed -nE \
      's/.*gridharvest_netcdf_companion\([[:space:]]*[^[:space:]]+[[:space:]]+([^[:space:]]+).*/\1/p'
  fi
}

# The words on a library's link lines.
link_words() {
  local library=$1
  sed -nE "s/.*target_link_libraries\([[:space:]]*$library[[:space:]]+([^)]*)\).*/\1/p" \
    <<<"$cmake_calls"
  sed -nE "s/.*gridharvest_netcdf_companion\([[:space:]]*[^[:space:]]+[[:space:]]+$library[[:space:]].*LINKS([^)]*)\).*/\1/p" \
    <<<"$cmake_calls"
}

failures=0
declare -A library=() linked=() included=()
edges=""
for folder in "${folders[@]}"; do
  library[$folder]=$(library_of "$folder" | head -n 1)
  if [[ -z ${library[$folder]} ]]; then
    echo "src/$folder/: the CMake files build no library of it" >&2
    failures=$((failures + 1))
    continue
  fi
  for word in $(link_words "${library[$folder]}"); do
    if [[ -n ${is_folder[$word]:-} ]]; then
      linked["$folder $word"]=1
      edges+="$folder $word"$'\n'
    fi
  done
done

# Every quoted include of a folder's files that names a folder, or climbs out with ../, as
# FOLDER FILE LINE TARGET.
files=("$src"/*/*.h "$src"/*/*.cpp "$src"/*/*.in)
while read -r folder file line target; do
  if [[ $target == .. ]]; then
    echo "src/$folder/$file:$line: includes through ../, which hides the folder it reaches" >&2
    failures=$((failures + 1))
    continue
  fi
  [[ $target == "$folder" || -z ${is_folder[$target]:-} ]] && continue
  included["$folder $target"]=1
  if [[ -n ${library[$folder]} && -z ${linked["$folder $target"]:-} ]]; then
    echo "src/$folder/$file:$line: includes $target/, which the link line of ${library[$folder]} does not name" >&2
    failures=$((failures + 1))
  fi
done < <(awk '
  match($0, /^[ \t]*#[ \t]*include[ \t]*"[^\/"]+\//) {
    target = substr($0, RSTART, RLENGTH - 1)
    sub(/.*"/, "", target)
    count = split(FILENAME, parts, "/")
    print parts[count - 1], parts[count], FNR, target
  }' "${files[@]}")

for pair in "${!linked[@]}"; do
  if [[ -z ${included[$pair]:-} ]]; then
    read -r folder target <<<"$pair"
    echo "src/$folder/: the link line of ${library[$folder]} names $target, which no file of the folder includes" >&2
    failures=$((failures + 1))
  fi
done
# The direction of use: no folder builds, through its links, on itself.
if ! circle=$(tsort <<<"$edges" 2>&1 >/dev/null); then
  echo "$circle" >&2
  echo "the link lines make a circle (the folders above)" >&2
  failures=$((failures + 1))
fi
if ((failures > 0)); then
  echo "$failures faults: every folder of src/ links exactly the folders it includes" >&2
  exit 1
fi
echo "src/: ${#folders[@]} folders, ${#files[@]} files; each folder includes exactly the folders its link line names"
