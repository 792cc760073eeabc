#!/usr/bin/env bash
# The benchmarks as one table: INSTALL.COM's size and the memory it keeps, the time to the menu,
# guest instructions per second, a whole installation against unzip, the CPU used while the menu
# waits; then the archive program's own rows (bench/archiver_bench.sh) when it is there, the
# drives' rows (bench/drives_bench.sh), what checking --cwd costs (bench/cwd_cost.sh), and the
# figures of scale (bench/scale_bench.py: a 100 MB archive, 15 installations at once).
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
# The drives' rows: many small files, a large directory, the installation's system calls.
bench/drives_bench.sh "$build"
# What checking --cwd costs, in host instructions (with valgrind only).
bench/cwd_cost.sh "$build"
# A 100 MB archive and 15 installations at once, each against unzip.
python3 bench/scale_bench.py "$build"
