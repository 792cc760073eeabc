#!/usr/bin/env bash
# Host instructions the CPU engine spends per four bytes a guest copies, each way of copying
# counted by callgrind (a count: the host's load does not enter). Usage: bench/copy_cost.sh
# [BUILD_DIR] (default: build). Needs valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "copy_cost.sh: needs valgrind" >&2; exit 1; }
cmake --build "$build" --target copy_cost >/dev/null
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/copy_cost" "$1" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
frame=$(count none)
copies=$((10000 * 64))  # four-byte units in all
for kind in rep-movsd rep-movsb loop loop4; do
  n=$(count "$kind")
  awk -v k="$kind" -v n="$n" -v f="$frame" -v c="$copies" \
    'BEGIN { printf "%-10s %5.1f host instructions per four bytes\n", k, (n - f) / c }'
done
