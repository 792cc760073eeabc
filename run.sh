#!/usr/bin/env bash
# Builds everything and starts the installer in the terminal: A: is the distribution disk
# (build/floppy, the current drive), C: is ./drive_c (created when missing).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

if [ ! -x build/src/machine/dospc ] || [ ! -f build/floppy/INSTALL.COM ] || [ "${TV4_REBUILD:-1}" = 1 ]; then
  # The same set-up as the tests: install missing packages, configure, build.
  scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" >/dev/null
fi

mkdir -p drive_c
where=$(mktemp)
trap 'rm -f "$where"' EXIT
status=0
build/src/machine/dospc --drive A=build/floppy --drive C=drive_c --cwd 'A:\' --where "$where" "$@" 'A:\INSTALL.COM' || status=$?
if [ -s "$where" ]; then
  IFS=$'\t' read -r dos host < "$where"
  echo "(${dos} is ${host#"$root"/} on this machine; the installer exited with status ${status})"
fi
exit "$status"
