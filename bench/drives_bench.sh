#!/usr/bin/env bash
# The drives' figures as table rows: a 2,000-file archive extracted against unzip, DIR of 4,000
# files against 2,000, the system calls of a whole installation. Usage: bench/drives_bench.sh
# [BUILD_DIR] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target dospc tv4pack tv4demlz_exe floppy_image command_com >/dev/null
python3 bench/drives_bench.py "$build"
