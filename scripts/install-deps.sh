#!/usr/bin/env bash
# Installs what building and testing gridharvest needs, from Debian's packages, when missing.
#   scripts/install-deps.sh [extra-package ...]
set -euo pipefail
# libnetcdf-dev and netcdf-bin (ncgen) build and test gridharvest-import only; gridharvest-export
# links libnetcdf-dev too, the HDF5 library beneath it (libhdf5-dev) and libdeflate-dev, and its
# tests zlib (zlib1g-dev). The browser test of gridharvest-view talks to Chromium through
# Python's websocket client (python3-websocket), small enough to come by default; Chromium itself
# is asked for by name.
packages=(g++ cmake make libgtest-dev libbenchmark-dev clang-format python3 libnetcdf-dev netcdf-bin
  libhdf5-dev libdeflate-dev zlib1g-dev python3-websocket "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
