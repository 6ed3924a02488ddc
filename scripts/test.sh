#!/usr/bin/env bash
# test.sh: builds with warnings as errors and runs every test, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs the fuzzers for a while.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DVORLANE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 -LE sound
  # What a listener hears is timed on a shared machine: such a test gets one more try.
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -L sound --repeat until-pass:2
}

run_suite "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$top/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=ON

# libFuzzer targets (clang 14): about a minute each; fails on any crash or leak. A fixed seed
# makes this minute search the same way every run, so that a failure points to a change;
# longer runs by hand (fuzz/run.sh 3600) search anew.
FUZZ_SEED=1 "$top/fuzz/run.sh" 60 "$top/build/fuzz"
