#!/usr/bin/env bash
# audio.sh: the audio layer's figures, side by side: what the game spends idle with and without a
# sound server beside an empty Qt window, and its wall time from launch to the mapping of its
# window against other builds of it, on 2 cores and with every core busy.
#
# Usage: bench/audio.sh [BUILD_DIR]   (default: build/bench in the source tree, as run.sh)
# BENCH_IDLE_SECONDS: how long each program is left alone once mapped (default 60; 0: no idle rows).
# BENCH_ROUNDS: interleaved launch rounds for each condition (default 15).
# BENCH_OTHERS: other builds' lesvorlane as NAME=PATH, blank-separated; their rows stand beside
# the game's (idle and launch); without them the launch rows are left out.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
idleSeconds=${BENCH_IDLE_SECONDS:-60}
rounds=${BENCH_ROUNDS:-15}
declare -A other
others=()
for entry in ${BENCH_OTHERS:-}; do
    others+=("${entry%%=*}")
    other[${entry%%=*}]=${entry#*=}
done

"$root/scripts/deps.sh" test
binary=$build/tree
mkdir -p "$build"
echo "Building in $binary ..." >&2
cmake -S "$root" -B "$binary" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORLANE_BENCH=ON >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$binary" --target bench_startup_floor bench_mapwatch lesvorlane >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log" >&2; exit 1; }
bin=$(dirname "$(find "$binary" -name bench_mapwatch -type f -perm -u+x | head -1)")
game=$(find "$binary" -name lesvorlane -type f -perm -u+x | head -1)

work=$(mktemp -d /tmp/vorlane-audio-bench.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Our own X server (no window manager) and session bus; a runtime folder with no server in it
# and one with PulseAudio on a null sink; no client may start a server of its own.
source "$root/bench/xvfb.sh"
startXvfb "$work"
pids+=("$xvfbPid")
echo "autospawn = no" >"$work/client.conf"
busPid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$work/bus")
pids+=("$busPid")
bus="unix:path=$work/bus"
mkdir -m 700 "$work/runtime" "$work/pulse-runtime"
mkdir "$work/sounds"
cp "$root/assets/ding.wav" "$root/assets/melodie.wav" "$work/sounds/"
(exec env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/pulse-runtime" PULSE_CLIENTCONFIG="$work/client.conf" \
    DBUS_SESSION_BUS_ADDRESS="$bus" pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
    --use-pid-file=no -L "module-null-sink sink_name=nullsink" \
    -L "module-native-protocol-unix socket=$work/pulse-runtime/pulse/native auth-anonymous=1" \
    -L module-always-sink >"$work/pulse.log" 2>&1) &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/pulse-runtime/pulse/native ]] && break; sleep 0.05; done
[[ -S $work/pulse-runtime/pulse/native ]] || { echo "audio.sh: PulseAudio did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

# launched RUNTIME [MAPWATCH OPTIONS] -- COMMAND...: one whole program under the map watcher, in
# the folder with the sound files and a fresh HOME of its own.
launched() {
    local runtime=$1 home options=()
    shift
    while [[ $1 != -- ]]; do options+=("$1"); shift; done
    shift
    home=$(mktemp -d "$work/home.XXXXXX")
    (cd "$work/sounds" && env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR="$runtime" PULSE_CLIENTCONFIG="$work/client.conf" DBUS_SESSION_BUS_ADDRESS="$bus" \
        "$bin/bench_mapwatch" "${options[@]}" "$@" 2>>"$work/stderr.log")
    rm -rf "$home"
}
value() { awk -v key="$1" '$1 == "bench:" && $2 == key { print $3 }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
quartiles() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f-%.1f", v[int((NR + 3) / 4)] / 1e6, v[int((3 * NR + 3) / 4)] / 1e6 }'; }

# game NAME: the build of that name ("this": the one built here).
game() { [[ $1 == this ]] && echo "$game" || echo "${other[$1]}"; }
builds=(this "${others[@]}")

# --- Idle: every program at once, each left alone for the same seconds ---------------------
declare -A idle
if ((idleSeconds > 0)); then
    echo "Leaving each program alone for $idleSeconds s, all at once ..." >&2
    launched "$work/runtime" --idle-s "$idleSeconds" -- "$bin/bench_startup_floor" --stay >"$work/idle-floor.txt" &
    idle[floor]=$!
    for name in "${builds[@]}"; do
        launched "$work/runtime" --idle-s "$idleSeconds" -- "$(game "$name")" >"$work/idle-$name.txt" &
        idle[$name]=$!
        launched "$work/pulse-runtime" --idle-s "$idleSeconds" -- "$(game "$name")" >"$work/idle-$name-pulse.txt" &
        idle[$name-pulse]=$!
    done
    for pid in "${idle[@]}"; do wait "$pid"; done
fi

# --- Launch to the mapping, the builds interleaved -----------------------------------------
declare -A mapNs
if ((${#others[@]} > 0)); then
    busy=()
    for condition in two busy; do
        echo "Stamping $rounds interleaved rounds of launches at the mapping ($condition) ..." >&2
        if [[ $condition == busy ]]; then
            for ((c = 0; c < $(nproc); c++)); do
                sh -c 'while :; do :; done' &
                busy+=($!)
                pids+=($!)
            done
        fi
        for ((i = 0; i < rounds; i++)); do
            for name in "${builds[@]}"; do
                out=$(launched "$work/runtime" -- taskset -c 0,1 "$(game "$name")")
                mapNs[$condition.$name]+=" $(value map_ns <<<"$out")"
                out=$(launched "$work/pulse-runtime" -- taskset -c 0,1 "$(game "$name")")
                mapNs[$condition.$name-pulse]+=" $(value map_ns <<<"$out")"
            done
        done
        for pid in "${busy[@]}"; do kill "$pid" && wait "$pid" 2>/dev/null || true; done
        busy=()
    done
fi

# --- The table -----------------------------------------------------------------------------
echo
echo "lesvorlane audio figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
idleRow() {
    local out
    out=$(cat "$work/idle-$2.txt")
    printf '%-44s|%9.1f ms|%10s\n' "$1" "$(awk -v v="$(value idle_cpu_ns <<<"$out")" 'BEGIN { print v / 1e6 }')" \
        "$(value idle_wakeups <<<"$out")"
}
if ((idleSeconds > 0)); then
    echo
    echo "Idle for $idleSeconds s after the mapping, all programs at once (CPU of every thread; wakeups: times"
    echo "its threads were put on a CPU); the floor is bench_startup_floor, an empty Qt window:"
    printf '%-44s|%12s|%10s\n' "program" "CPU" "wakeups"
    idleRow "empty Qt window" floor
    for name in "${builds[@]}"; do
        idleRow "$name, no sound server" "$name"
        idleRow "$name, PulseAudio" "$name-pulse"
    done
fi
if ((${#others[@]} > 0)); then
    echo
    echo "Launch to mapped (Xvfb, sound files present, taskset -c 0,1), medians of $rounds interleaved rounds,"
    echo "first to third quartile after them; busy: a busy loop on every CPU besides:"
    printf '%-44s|%12s|%16s\n' "condition" "median" "quartiles"
    for condition in two busy; do
        for name in "${builds[@]}"; do
            for server in "" -pulse; do
                label="no sound server"
                [[ -n $server ]] && label=PulseAudio
                # shellcheck disable=SC2086
                printf '%-44s|%9.1f ms|%13s ms\n' "$condition: $name, $label" \
                    "$(awk -v v="$(median ${mapNs[$condition.$name$server]})" 'BEGIN { print v / 1e6 }')" \
                    "$(quartiles ${mapNs[$condition.$name$server]})"
            done
        done
    done
fi
