#!/usr/bin/env bash
# The benchmarks as one table: INSTALL.COM's size and the memory it keeps, the time to the menu,
# guest instructions per second, a whole installation against unzip, the CPU used while the menu
# waits; then the archive program's own rows (bench/archiver_bench.sh) when it is there, and what
# checking --cwd costs (bench/cwd_cost.sh).
# Usage: bench/run.sh [BUILD_DIR] (default: build). Needs python3, unzip and tmux; valgrind, when
# installed, adds the host instructions of an installation, a count the host's load does not move.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target dospc install_com tv4demlz_exe floppy_image command_com peak_rss >/dev/null
python3 bench/figures.py "$build"
if [ -x bench/archiver_bench.sh ]; then
  bench/archiver_bench.sh "$build" | grep '^|'
fi
# What checking --cwd costs, in host instructions (with valgrind only).
bench/cwd_cost.sh "$build"
