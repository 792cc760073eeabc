#!/usr/bin/env bash
# The archive program's figures as table rows: the decoder against zlib, and the guest instructions
# of the archive program alone. Usage: bench/archiver_bench.sh [BUILD_DIR] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target archiver_bench dospc floppy_image >/dev/null
"$build/bench/archiver_bench"
