#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds everything and runs every test, in phases:
# the native tests, the README's commands, the same tests built with the sanitizers, then each fuzz
# target for a few seconds.
# Compiler output is shown only when a build fails; each phase's full log stays in its build folder.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
phase() { printf '\n== %s\n' "$*"; }

# Runs a build step quietly; on failure shows its output and stops.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "test.sh: '$*' failed (whole log: $log)" >&2
    exit 1
  fi
}

# Each ctest run's counts are kept for the closing line.
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
run_ctest() {
  local dir=$1 log=$1/ctest.log status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1 || status=$?
  # Failures with their output, then ctest's summary; every test's line is in the log.
  awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = ($0 !~ / Passed /) } /tests passed, .* tests failed out of/ { show = 0 } show' "$log"
  sed -n '/tests passed, .* tests failed out of/,$p' "$log"
  sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" >> "$counts"
  return "$status"
}

phase "Set-up: Debian packages and the CPU engine"
scripts/setup.sh --tests

phase "Native build and tests (build/)"
quietly /tmp/tv4-configure.log cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly build/build.log cmake --build build -j "$jobs"
run_ctest build

phase "README check: every command of README.md's console blocks, and what it prints"
readme_status=0
python3 scripts/check_readme.py || readme_status=$?

phase "Sanitizer build and tests (build-asan/: AddressSanitizer, UndefinedBehaviorSanitizer, leaks)"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
quietly /tmp/tv4-configure-asan.log cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV4_SANITIZE=ON
quietly build-asan/build.log cmake --build build-asan -j "$jobs"
run_ctest build-asan

# Each fuzz target for a few seconds from its seed corpus, copied into the build directory so the
# repository stays clean; a crash fails the run and leaves its input beside the target's log.
phase "Fuzzing (build-fuzz/: libFuzzer, 8 s a target)"
quietly /tmp/tv4-configure-fuzz.log cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV4_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
quietly build-fuzz/build.log cmake --build build-fuzz -j "$jobs" --target fuzzers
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

phase "Summary"
failed=0 total=0
while read -r f t; do failed=$((failed + f)); total=$((total + t)); done < "$counts"
[ "$fuzz_status" = 0 ] && echo "fuzzing: every target ran without a crash" || echo "fuzzing: a target crashed (see above)"
[ "$readme_status" = 0 ] || { echo "README check: a command differs (see above)"; failed=$((failed + 1)); }
echo "tests: $((total - failed)) passed, ${failed} failed"
[ "$readme_status" = 0 ] || exit 1
exit "$fuzz_status"
