#!/bin/bash
# run.sh: builds the fuzzers out of tree and runs each for a bounded time; fails on a crash.
# Usage: fuzz/run.sh [SECONDS [BUILD_DIR]]  (per fuzzer, default 60; build folder by default
# $FUZZ_BUILD_DIR, else build/fuzz in the repository). FUZZ_SEED fixes libFuzzer's seed, so
# that a short run searches the same way every time; without it each run searches anew.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-${FUZZ_BUILD_DIR:-$here/../build/fuzz}}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

status=0
summary=()
while read -r name; do
    [ -n "$name" ] || continue
    # New inputs go to the build folder; the committed seeds stay as they are.
    work="$build/$name"
    mkdir -p "$work/corpus" "$work/crashes"
    options=()
    [ -f "$here/$name.dict" ] && options=(-dict="$here/$name.dict")
    [ -n "${FUZZ_SEED:-}" ] && options+=(-seed="$FUZZ_SEED")
    echo "== $name: $seconds s"
    # A WAV input's work is bounded by its size (the reader pays for every read and stops at
    # the frames declared): 20 us on average under the sanitizers, none a second in a 10-minute
    # run with -timeout=1. 10 s is beyond what a busy 2-core machine stretches that to, and
    # still catches a loop.
    if "$build/${name}_fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" \
        -artifact_prefix="$work/crashes/" "$work/corpus" "$here/corpus/$name" \
        >"$work/log.txt" 2>&1; then
        result=ok
    else
        result="FAILED (input in $work/crashes/)"
        status=1
    fi
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.* broke its promise|stat::number_of_executed_units|stat::average_exec_per_sec)' \
        "$work/log.txt" || true
    echo "== $name: $result; log in $work/log.txt"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log.txt")
    summary+=("$name ${runs:-?} runs (${rate:-?}/s) ${result%% *}")
done <"$build/fuzzers.txt"
summary_line=$(printf '%s, ' "${summary[@]}")
echo "== fuzzing, $seconds s each: ${summary_line%, }"
exit $status
