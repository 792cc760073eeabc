#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh --tests

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# Each ctest run's counts are kept for the closing line.
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
run_ctest() {
  local out
  out=$(mktemp)
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$jobs" | tee "$out" || status=$?
  sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$out" >> "$counts"
  rm -f "$out"
  return "$status"
}
run_ctest build

# The native tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV4_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
run_ctest build-asan

# Each fuzz target for a few seconds from its seed corpus, copied into the build directory so the
# repository stays clean; a crash fails the run and leaves its input beside the target's log.
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV4_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
fuzz_one() {
  local name=$1 work=build-fuzz/fuzz-runs/$1
  rm -rf "$work" && mkdir -p "$work/corpus" && cp tests/fuzz/corpus/"$name"/* "$work/corpus/"
  if build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time=8 -timeout=5 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz_$name: $(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/log") inputs, no crash"
  else
    echo "fuzz_$name FOUND A CRASH (log and input in $work):" >&2
    tail -n 40 "$work/log" >&2
    return 1
  fi
}
fuzz_targets=()
for src in tests/fuzz/*.cpp; do fuzz_targets+=("$(basename "$src" .cpp)"); done
fuzz_status=0
for ((i = 0; i < ${#fuzz_targets[@]}; i += jobs)); do
  pids=()
  for name in "${fuzz_targets[@]:i:jobs}"; do
    fuzz_one "$name" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fuzz_status=1; done
done
failed=0 total=0
while read -r f t; do failed=$((failed + f)); total=$((total + t)); done < "$counts"
echo "tests: $((total - failed)) passed, ${failed} failed"
exit "$fuzz_status"
