#!/usr/bin/env bash
# What checking --cwd costs, as a table row: the host instructions dospc executes for a trivial
# program (MOV AH,4Ch; INT 21h on an empty host drive) with --cwd against the same run without
# it, counted by valgrind's callgrind (a count the host's speed and load do not move). The check
# asks DOS's file system alone whether the directory exists; it builds no second machine.
# Usage: bench/cwd_cost.sh [BUILD_DIR] (default: build). Prints nothing without valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || exit 0
cmake --build "$build" --target dospc >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/c"
printf '\xB4\x4C\xCD\x21' > "$dir/c/T.COM"

# Host instructions of one headless run of T.COM with the given options.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$dir/out" "$build/src/dospc/dospc" --headless \
    --drive "C=$dir/c" "$@" 'C:\T.COM' 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
without=$(count)
with=$(count --cwd 'C:\')
python3 - "$without" "$with" <<'PY'
import sys
without, with_cwd = int(sys.argv[1]), int(sys.argv[2])
more = (with_cwd - without) * 100 / without
print(f"| Host instructions of a trivial program run with --cwd | {more:+.1f} % | ≤ +15 % | "
      f"{with_cwd:,} against {without:,} without --cwd (callgrind; MOV AH,4Ch / INT 21h on an empty "
      f"host drive); the check asks DOS's file system alone, no second machine |")
PY
