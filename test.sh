#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make binutils pkg-config libunicorn-dev libgtest-dev libzip-dev zlib1g-dev
          mtools zip unzip python3 tmux clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! { "${sudo_cmd[@]}" apt-get update -qq && \
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } >/tmp/tv4-apt.log 2>&1; then
    echo "Could not install the missing Debian packages: ${missing[*]} (see /tmp/tv4-apt.log)" >&2
    exit 1
  fi
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
