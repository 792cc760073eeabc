#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds everything and runs every test, in phases:
# the native tests, the README's commands, the same tests built with the sanitizers, then each fuzz
# target for a few seconds.
# Compiler output is shown only when a build fails; each phase's full log stays in its build folder.
# Every phase runs whatever an earlier one did (a phase whose build fails skips its tests), and the
# summary says how each went; the exit status is 0 only when everything passed.
set -uo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
phase() { printf '\n== %s\n' "$*"; }

# The summary's lines, one a phase, and whether any phase failed.
summary=()
failed_phase=0
outcome() {
  summary+=("$1: $2")
  [ "${3:-ok}" = ok ] || failed_phase=1
}

# Runs a build step quietly; on failure shows its output and returns non-zero.
quietly() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "test.sh: '$*' failed (whole log: $log)" >&2
    return 1
  fi
}

# Runs ctest in a build folder and notes its counts for the summary.
passed=0 failed=0
run_ctest() {
  local dir=$1 what=$2 log=$1/ctest.log status=0 counts
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1 || status=$?
  # Failures with their output, then ctest's summary; every test's line is in the log.
  awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = ($0 !~ / Passed /) } /^ +Start +[0-9]+: / { next }
       /tests passed, .* tests failed out of/ { show = 0 } show' "$log"
  sed -n '/tests passed, .* tests failed out of/,$p' "$log"
  counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)
  if [ -z "$counts" ]; then
    tail -n 20 "$log"
    outcome "$what" "ctest ended without its counts (whole log: $log)" failed
    return
  fi
  local f=${counts% *} t=${counts#* }
  passed=$((passed + t - f)) failed=$((failed + f))
  if [ "$status" = 0 ] && [ "$f" = 0 ]; then
    outcome "$what" "$((t - f)) passed"
  else
    outcome "$what" "$((t - f)) passed, $f failed (see above; every test's line is in $log)" failed
  fi
}

# Configures and builds one folder, then runs its tests; a failed build skips them.
build_and_test() {
  local dir=$1 what=$2
  shift 2
  if quietly "$dir/configure.log" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
     quietly "$dir/build.log" cmake --build "$dir" -j "$jobs"; then
    run_ctest "$dir" "$what"
  else
    outcome "$what" "the build failed (see above), its tests did not run" failed
  fi
}

phase "Set-up: Debian packages and the CPU engine"
if scripts/setup.sh --tests; then
  outcome "set-up" "done"
else
  outcome "set-up" "failed (see above)" failed
fi

phase "Native build and tests (build/)"
build_and_test build "native tests (build/)"

phase "README check: every command of README.md's console blocks, and what it prints"
if python3 scripts/check_readme.py; then
  outcome "README check" "every command prints what README.md says"
else
  outcome "README check" "a command differs (see above)" failed
fi

phase "Sanitizer build and tests (build-asan/: AddressSanitizer, UndefinedBehaviorSanitizer, leaks)"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
build_and_test build-asan "sanitizer tests (build-asan/)" -DTV4_SANITIZE=ON

# Each fuzz target for a few seconds from its seed corpus, copied into the build directory so the
# repository stays clean; a crash fails the run and leaves its input beside the target's log.
phase "Fuzzing (build-fuzz/: libFuzzer, 8 s a target)"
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
if quietly build-fuzz/configure.log cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV4_FUZZ=ON \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
   quietly build-fuzz/build.log cmake --build build-fuzz -j "$jobs" --target fuzzers; then
  fuzz_targets=()
  for src in tests/fuzz/*.cpp; do fuzz_targets+=("$(basename "$src" .cpp)"); done
  crashed=0
  for ((i = 0; i < ${#fuzz_targets[@]}; i += jobs)); do
    pids=()
    for name in "${fuzz_targets[@]:i:jobs}"; do
      fuzz_one "$name" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || crashed=$((crashed + 1)); done
  done
  if [ "$crashed" = 0 ]; then
    outcome "fuzzing" "every target (${#fuzz_targets[@]}) ran without a crash"
  else
    outcome "fuzzing" "$crashed of ${#fuzz_targets[@]} targets crashed (see above)" failed
  fi
else
  outcome "fuzzing" "the build failed (see above), no target ran" failed
fi

phase "Summary"
printf '%s\n' "${summary[@]}"
if [ "$failed_phase" = 0 ]; then
  echo "tests: ${passed} passed, ${failed} failed; everything passed"
else
  echo "tests: ${passed} passed, ${failed} failed; NOT everything passed (see the lines above)"
fi
exit "$failed_phase"
