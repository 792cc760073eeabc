#!/usr/bin/env bash
# What the CPU engine spends on a guest's copies and jumps, each counted by callgrind (a count: the
# host's load does not enter): host instructions per four bytes copied, and per round trip of two
# jumps beyond one within a 4 KiB page. Usage: bench/engine_cost.sh [BUILD_DIR] (default: build). Needs valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "engine_cost.sh: needs valgrind" >&2; exit 1; }
cmake --build "$build" --target engine_cost >/dev/null
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/engine_cost" "$1" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
frame=$(count none)
for kind in rep-movsd rep-movsb loop loop4; do
  awk -v k="$kind" -v n="$(count "$kind")" -v f="$frame" \
    'BEGIN { printf "%-12s %6.1f host instructions per four bytes copied\n", k, (n - f) / (10000 * 64) }'
done
near=$(count jump-near)
for kind in jump-across jump-away; do
  awk -v k="$kind" -v n="$(count "$kind")" -v f="$near" \
    'BEGIN { printf "%-12s %6.1f host instructions more per round trip than within a page\n", k, (n - f) / (65535 * 20) }'
done
