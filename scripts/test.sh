#!/usr/bin/env bash
# test.sh: builds with warnings as errors and runs every test, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs the fuzzers for a while.
# The builds and suites are the workflow presets of CMakePresets.json.
# Usage: test.sh [--no-sanitize]  (--no-sanitize: without the sanitizer build and its suites)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=1
case ${1:-} in
  "") ;;
  --no-sanitize) sanitize= ;;
  *) echo "usage: $0 [--no-sanitize]" >&2; exit 2 ;;
esac
"$top/scripts/deps.sh" test
cd "$top"

# Presets cannot say "every core"; these fill in the job counts of the build and the
# parallel suites. What a listener hears is timed, so the sound tests run one at a time
# (their presets say so).
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset test
[ -z "$sanitize" ] || cmake --workflow --preset sanitize

# libFuzzer targets (the release's clang): about a minute each; fails on any crash or leak. A fixed seed
# makes this minute search the same way every run, so that a failure points to a change;
# longer runs by hand (fuzz/run.sh 3600) search anew.
FUZZ_SEED=1 "$top/fuzz/run.sh" 60 "$top/build/fuzz"
