#!/usr/bin/env bash
# textio stands just above platform: every other folder of src/ builds on it, so it includes
# nothing from them but platform (a header of another folder would make a circle the link lines
# cannot show). Fails, naming each line, when a file under src/textio/ includes a header of
# another src/ folder.
# Usage: ground_floor_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: ground_floor_test.sh SRC_DIR}
shopt -s nullglob
files=("$src"/textio/*.h "$src"/textio/*.cpp)
if ((${#files[@]} == 0)); then
  echo "no sources under $src/textio" >&2
  exit 1
fi
folders=()
for folder in "$src"/*/; do
  folder=$(basename "$folder")
  [[ $folder == textio || $folder == platform ]] || folders+=("$folder")
done
# A quoted include naming another folder, or climbing out of textio/.
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(\\.\\./|($(IFS='|'; echo "${folders[*]}"))/)"
if grep -nE "$pattern" "${files[@]}"; then
  echo "src/textio/ includes from another folder of src/ (above): textio must stand alone" >&2
  exit 1
fi
echo "src/textio/: ${#files[@]} files, none includes a folder of src/ above it"
