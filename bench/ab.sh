#!/usr/bin/env bash
# ab.sh: launch to the mapping of the game built from two commits, side by side, on 2 cores and
# with every core busy: what a start-up change is worth to a player.
#
# Usage: bench/ab.sh A B [BUILD_DIR]   (A, B: commits; default build/bench/ab in the source tree)
# BENCH_ROUNDS sets how many interleaved rounds each condition has (default 25). Each build is
# Release, from the commit's files alone (git archive), kept in BUILD_DIR/<commit> for the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
a=$(git -C "$root" rev-parse --short "$1")
b=$(git -C "$root" rev-parse --short "$2")
build=$(realpath -m "${3:-$root/build/bench/ab}")
rounds=${BENCH_ROUNDS:-25}

need() { command -v "$1" >/dev/null || { echo "ab.sh: $1 is missing (Debian package $2)" >&2; exit 1; }; }
need cmake cmake
need ninja ninja-build
need Xvfb xvfb
need taskset util-linux
need dbus-daemon dbus

# built COMMIT: the game and the map watcher of that commit, built once.
built() {
    local dir=$build/$1
    if [[ ! -x $dir/tree/src/lesvorlane || ! -x $dir/tree/bench/bench_mapwatch ]]; then
        echo "Building $1 in $dir ..." >&2
        rm -rf "$dir"
        mkdir -p "$dir/src"
        git -C "$root" archive "$1" | tar -x -C "$dir/src"
        cmake -S "$dir/src" -B "$dir/tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORLANE_BENCH=ON \
            >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
        cmake --build "$dir/tree" -j 8 --target lesvorlane bench_mapwatch >"$dir/build.log" 2>&1 ||
            { tail -40 "$dir/build.log" >&2; exit 1; }
    fi
}
built "$a"
built "$b"
watch=$build/$a/tree/bench/bench_mapwatch

work=$(mktemp -d "$build/work.XXXXXX")
xvfbPid=
dbusPid=
busyPids=()
# ended PID...: each ended and, if a child of this shell, reaped; what they exit with is no failure.
ended() {
    local pid
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
stopBusy() {
    ended "${busyPids[@]}"
    busyPids=()
}
cleanup() {
    stopBusy
    ended $xvfbPid $dbusPid
    rm -rf "$work"
}
trap cleanup EXIT

# As run.sh's launch rows with no sound server: an X server of our own with no window manager, an
# empty runtime folder, no server spawned, a session bus for every program, the sound files beside.
mkdir -m 700 "$work/runtime"
mkdir "$work/sounds"
cp "$root/assets/ding.wav" "$root/assets/melodie.wav" "$work/sounds/"
echo "autospawn = no" >"$work/client.conf"
source "$root/bench/xvfb.sh"
startXvfb "$work"
dbusPid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$work/bus")

# launched COMMIT [PREFIX...]: the commit's game under the map watcher, in a fresh HOME.
launched() {
    local game=$build/$1/tree/src/lesvorlane home
    shift
    home=$(mktemp -d "$work/home.XXXXXX")
    (cd "$work/sounds" && env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR="$work/runtime" PULSE_CLIENTCONFIG="$work/client.conf" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" "$@" "$watch" "$game" 2>>"$work/stderr.log")
    rm -rf "$home"
}

value() { awk -v key="$1" '$1 == "bench:" && $2 == key { print $3 }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# spread "BS" "AS": the first and third quartiles of the rounds' B/A ratios.
spread() {
    paste <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '$2 > 0 { print $1 / $2 }' | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.3f-%.3f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}
ms() { awk -v v="$1" 'BEGIN { printf "%.1f ms", v / 1e6 }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", x / y }'; }

declare -A mapNs cpuNs
# measure CONDITION [PREFIX...]: interleaved rounds, A first in even rounds and B first in odd.
measure() {
    local condition=$1 i out rev
    shift
    launched "$a" "$@" >/dev/null
    launched "$b" "$@" >/dev/null
    for ((i = 0; i < rounds; i++)); do
        local order=("$a" "$b")
        ((i % 2)) && order=("$b" "$a")
        for rev in "${order[@]}"; do
            out=$(launched "$rev" "$@")
            mapNs[$condition.$rev]+=" $(value map_ns <<<"$out")"
            cpuNs[$condition.$rev]+=" $(value cpu_at_map_ns <<<"$out")"
            sleep 0.05
        done
    done
}

echo "Timing $rounds interleaved rounds on cores 0 and 1 ..." >&2
measure twocores taskset -c 0,1
echo "Timing $rounds interleaved rounds beside $(nproc) busy loops ..." >&2
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busyPids+=($!)
done
measure busy
stopBusy

echo
echo "lesvorlane launch to mapped, $a (A) against $b (B), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs"
echo "Medians of $rounds interleaved rounds; spread: first to third quartile of the rounds' B/A ratios."
printf '%-50s|%10s|%10s|%7s|%s\n' "figure" "A" "B" "B/A" "spread"
for condition in twocores busy; do
    name=$([[ $condition == twocores ]] && echo "on 2 cores (taskset -c 0,1)" || echo "every core busy")
    for kind in map cpu; do
        declare -n figures=${kind}Ns
        ma=$(median ${figures[$condition.$a]}) mb=$(median ${figures[$condition.$b]})
        label=$([[ $kind == map ]] && echo "launch to mapped, $name" || echo "  CPU to the mapping, $name")
        printf '%-50s|%10s|%10s|%7s|%s\n' "$label" "$(ms "$ma")" "$(ms "$mb")" "$(ratio "$mb" "$ma")" \
            "$(spread "${figures[$condition.$b]}" "${figures[$condition.$a]}")"
        unset -n figures
    done
done
