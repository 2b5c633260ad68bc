#!/usr/bin/env bash
# Builds gridharvest (the release preset, in build/) and starts it in a scratch folder holding a
# copy of the sample atlas (examples/), so that a whole run can be tried without touching the
# repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" --preset release >/dev/null
cmake --build "$top/build" -j2 --target gridharvest
rm -rf "$top/build/try" && mkdir -p "$top/build/try"
cp "$top"/examples/* "$top/build/try/"
cd "$top/build/try"
exec "$top/build/gridharvest"
