#!/usr/bin/env bash
# run.sh: builds the benchmarks and prints one table of the game's figures against the cheapest Qt programs.
#
# Usage: bench/run.sh [BUILD_DIR]   (default: build/bench in the source tree; Release, out of the sources)
# BENCH_PAIRS sets how many interleaved game/floor start-up pairs are timed (default 25);
# BENCH_ROUNDS how many interleaved rounds of whole-program launches are stamped at the mapping (default 25).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
pairs=${BENCH_PAIRS:-25}
rounds=${BENCH_ROUNDS:-25}
movePairs=5

# The test tools include what the benchmarks need (valgrind, djpeg, Xvfb, setarch).
"$root/scripts/deps.sh" test

need() { command -v "$1" >/dev/null || { echo "run.sh: $1 is missing (Debian package $2)" >&2; exit 1; }; }
need cmake cmake
need ninja ninja-build
need valgrind valgrind
need djpeg libjpeg-turbo-progs
need cjpeg libjpeg-turbo-progs
need Xvfb xvfb
need setarch util-linux
need pulseaudio pulseaudio
need pactl pulseaudio-utils
need dbus-daemon dbus

# --- Build ---------------------------------------------------------------------------------
source=$root
binary=$build/tree
mkdir -p "$build"
echo "Building in $binary ..." >&2
cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORLANE_BENCH=ON >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
targets=(bench_startup_floor bench_startup_game bench_move_floor bench_move_game bench_jpeg_game bench_mapwatch lesvorlane)
cmake --build "$binary" -j 8 --target "${targets[@]}" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; exit 1; }
bin=$(dirname "$(find "$binary" -name bench_startup_game -type f -perm -u+x | head -1)")
game=$(find "$binary" -name lesvorlane -type f -perm -u+x | head -1)

# --- Conditions ----------------------------------------------------------------------------
work=$(mktemp -d /tmp/vorlane-bench.XXXXXX)
xvfbPid=
pulsePid=
pipewirePids=()
dbusPid=
cleanup() {
    [[ -n $xvfbPid ]] && kill "$xvfbPid" 2>/dev/null && wait "$xvfbPid" 2>/dev/null
    [[ -n $pulsePid ]] && kill "$pulsePid" 2>/dev/null && wait "$pulsePid" 2>/dev/null
    for pid in "${pipewirePids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    [[ -n $dbusPid ]] && kill "$dbusPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "run.sh: a benchmark failed; its last messages:" >&2; tail -20 "$work/stderr.log" >&2 2>/dev/null' ERR

# No sound server can be reached: a clean environment (no PULSE_SERVER), an empty private runtime
# folder (no pulse or pipewire socket) and an X server of our own (no PULSE_SERVER property).
mkdir -m 700 "$work/runtime"
mkdir "$work/silent" "$work/sounds" "$work/cg"
cp "$root/assets/ding.wav" "$root/assets/melodie.wav" "$work/sounds/"

# Our own X server, no window manager.
source "$root/bench/xvfb.sh"
startXvfb "$work"

# No client may start a sound server behind the benchmark's back, nor libdbus a session bus
# (it would fork dbus-launch at every start): every program gets the bus a desktop gives it.
echo "autospawn = no" >"$work/client.conf"
dbusPid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$work/bus")
bus="unix:path=$work/bus"
# QT_HASH_SEED=0 keeps Qt's hashing the same from run to run, so the instruction counts repeat.
baseEnv=(env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" QT_HASH_SEED=0
    PULSE_CLIENTCONFIG="$work/client.conf" DBUS_SESSION_BUS_ADDRESS="$bus")

# run PLATFORM FOLDER COMMAND...: one benchmark process; its "bench:" lines on standard output.
run() {
    local platform=$1 folder=$2
    shift 2
    local extra=(QT_QPA_PLATFORM="$platform")
    [[ $platform == xcb ]] && extra+=(DISPLAY="$display")
    (cd "$folder" && "${baseEnv[@]}" "${extra[@]}" "$@" 2>>"$work/stderr.log")
}

# counted NAME PLATFORM FOLDER [--instr-atstart=no] COMMAND...: callgrind's instruction total
# (the start-up benchmarks: only their first dump, which ends at the first paint).
counted() {
    local name=$1 platform=$2 folder=$3
    shift 3
    local out=$work/cg/$name.out file
    run "$platform" "$folder" setarch -R valgrind --tool=callgrind --dump-instr=no --callgrind-out-file="$out" "$@" >/dev/null 2>&1
    file=$out
    [[ $name == start* ]] && file=$out.1
    [[ -f $file ]] || { echo "run.sh: no callgrind figures for $name" >&2; return 1; }
    awk '/^totals:/ { print $2 }' "$file"
}

# flushed NAME COMMAND...: callgrind's instruction total, every thread, from the start to the end of
# the first QBackingStore::flush (the first frame handed to the window system), offscreen. Counted
# on whole programs, the game as a player runs it: a dump after that call, then the program is ended.
flushed() {
    local name=$1 out=$work/cg/$1.out pid
    shift
    (cd "$work/silent" && exec "${baseEnv[@]}" QT_QPA_PLATFORM=offscreen setarch -R valgrind --tool=callgrind \
        --dump-instr=no --dump-after='QBackingStore::flush*' --callgrind-out-file="$out" "$@" >/dev/null 2>>"$work/stderr.log") &
    pid=$!
    for _ in $(seq 1200); do [[ -s $out.1 ]] && grep -q '^totals:' "$out.1" && break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -f $out.1 ]] || { echo "run.sh: no callgrind figures for $name" >&2; return 1; }
    awk '/^totals:/ { print $2 }' "$out.1"
}

value() { awk -v key="$1" '$1 == "bench:" && $2 == key { print $3 }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# spread "GAMES" "FLOORS": the first and third quartiles of the ratios of the runs side by side.
spread() {
    paste <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '$2 > 0 { print $1 / $2 }' | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.2f-%.2f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}

# --- Instructions (callgrind, one run each: the counts repeat) -----------------------------
echo "Counting instructions under callgrind ..." >&2
cgStartGameOff=$(counted startgame-off offscreen "$work/silent" "$bin/bench_startup_game")
cgStartFloorOff=$(counted startfloor-off offscreen "$work/silent" "$bin/bench_startup_floor")
cgStartGameX=$(counted startgame-x xcb "$work/silent" "$bin/bench_startup_game")
cgStartFloorX=$(counted startfloor-x xcb "$work/silent" "$bin/bench_startup_floor")
cgFlushGame=$(flushed flushgame "$game")
cgFlushFloor=$(flushed flushfloor "$bin/bench_startup_floor" --stay)
cgStartGameSnd=$(counted startgame-snd offscreen "$work/sounds" "$bin/bench_startup_game")
cgMoveGame=$(counted movegame offscreen "$work/silent" --instr-atstart=no "$bin/bench_move_game" --mode count)
cgMoveFloor=$(counted movefloor offscreen "$work/silent" --instr-atstart=no "$bin/bench_move_floor" --mode count)
cgDecode=$(counted decode offscreen "$work/silent" --instr-atstart=no "$bin/bench_jpeg_game" --mode decode)
cgScale=$(counted scale offscreen "$work/silent" --instr-atstart=no "$bin/bench_jpeg_game" --mode scale)
cgBoxDecode=$(counted boxdecode offscreen "$work/silent" --instr-atstart=no "$bin/bench_jpeg_game" --mode boxdecode)
cgBoxScale=$(counted boxscale offscreen "$work/silent" --instr-atstart=no "$bin/bench_jpeg_game" --mode boxscale)
cgBoxCheck=$(counted boxcheck offscreen "$work/silent" --instr-atstart=no "$bin/bench_jpeg_game" --mode boxcheck)
# djpeg's fixed cost (start, libraries, headers) is what it spends on an 8 x 8 picture of the same kind.
{ printf 'P6\n8 8\n255\n'; head -c 192 /dev/zero | tr '\0' '\200'; } | cjpeg -quality 60 -sample 2x2 >"$work/tiny.jpg"
cgDjpeg=$(counted djpeg offscreen "$work/silent" djpeg -outfile /dev/null "$root/assets/finished.jpg")
cgDjpegTiny=$(counted djpegtiny offscreen "$work/silent" djpeg -outfile /dev/null "$work/tiny.jpg")
cgDjpegNet=$((cgDjpeg - cgDjpegTiny))
cgDjpegHalf=$(counted djpeghalf offscreen "$work/silent" djpeg -scale 1/2 -outfile /dev/null "$root/assets/finished.jpg")
cgDjpegHalfNet=$((cgDjpegHalf - cgDjpegTiny))

# --- Wall time and memory at start-up: interleaved, medians ---------------------------------
echo "Timing $pairs interleaved start-ups on each platform ..." >&2
declare -A startNs startRss
for platform in offscreen xcb; do
    # One of each first, so that every timed run finds the files in the page cache.
    run "$platform" "$work/silent" "$bin/bench_startup_game" >/dev/null
    run "$platform" "$work/silent" "$bin/bench_startup_floor" >/dev/null
    for ((i = 0; i < pairs; i++)); do
        for kind in game floor gamesnd; do
            case $kind in
                game) out=$(run "$platform" "$work/silent" "$bin/bench_startup_game") ;;
                floor) out=$(run "$platform" "$work/silent" "$bin/bench_startup_floor") ;;
                gamesnd) out=$(run "$platform" "$work/sounds" "$bin/bench_startup_game") ;;
            esac
            startNs[$platform.$kind]+=" $(value startup_paint_ns <<<"$out")"
            startRss[$platform.$kind]+=" $(value peak_rss_kb <<<"$out")"
            sleep 0.05
        done
    done
done

# --- Launch to the mapping, whole programs, with and without a sound server ----------------
# Sound servers of our own, each in a runtime folder of its own: the runs "with a server" find its
# socket there, the others an empty folder. PulseAudio with a null sink, and PipeWire (with
# WirePlumber and its PulseAudio service) with a null sink loaded through that service.
mkdir -m 700 "$work/pulse-runtime" "$work/pw-runtime"
# serverEnv RUNTIME COMMAND...: COMMAND in place of the calling shell, so that in the background
# $! is the server itself and the clean-up ends it; in the foreground, call it in ( ).
serverEnv() {
    exec env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$1" PULSE_CLIENTCONFIG="$work/client.conf" \
        DBUS_SESSION_BUS_ADDRESS="$bus" "${@:2}"
}
waitSocket() {
    for _ in $(seq 100); do [[ -S $1 ]] && return 0; sleep 0.05; done
    echo "run.sh: $2 did not start" >&2; cat "$work/$3.log" >&2; exit 1
}
serverEnv "$work/pulse-runtime" pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --use-pid-file=no \
    -L "module-null-sink sink_name=nullsink" \
    -L "module-native-protocol-unix socket=$work/pulse-runtime/pulse/native auth-anonymous=1" \
    -L module-always-sink >"$work/pulse.log" 2>&1 &
pulsePid=$!
waitSocket "$work/pulse-runtime/pulse/native" PulseAudio pulse
pipewirePids=()
if command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null; then
    serverEnv "$work/pw-runtime" pipewire >"$work/pipewire.log" 2>&1 &
    pipewirePids+=($!)
    waitSocket "$work/pw-runtime/pipewire-0" PipeWire pipewire
    serverEnv "$work/pw-runtime" wireplumber >>"$work/pipewire.log" 2>&1 &
    pipewirePids+=($!)
    serverEnv "$work/pw-runtime" pipewire-pulse >>"$work/pipewire.log" 2>&1 &
    pipewirePids+=($!)
    waitSocket "$work/pw-runtime/pulse/native" pipewire-pulse pipewire
    (serverEnv "$work/pw-runtime" pactl load-module module-null-sink sink_name=nullsink >/dev/null)
    (serverEnv "$work/pw-runtime" pactl set-default-sink nullsink)
fi
# launched RUNTIME COMMAND...: one whole program under the map watcher, in the folder with the
# sound files and a fresh HOME of its own.
launched() {
    local runtime=$1 home
    shift
    home=$(mktemp -d "$work/home.XXXXXX")
    (cd "$work/sounds" && env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR="$runtime" PULSE_CLIENTCONFIG="$work/client.conf" DBUS_SESSION_BUS_ADDRESS="$bus" \
        "$bin/bench_mapwatch" "$@" 2>>"$work/stderr.log")
    rm -rf "$home"
}

echo "Stamping $rounds interleaved rounds of launches at the mapping ..." >&2
declare -A mapNs mapCpu mapRss
launched "$work/runtime" "$bin/bench_startup_floor" --stay >/dev/null
launched "$work/runtime" "$game" >/dev/null
for ((i = 0; i < rounds; i++)); do
    kinds=(floor game floorsnd gamesnd)
    [[ ${#pipewirePids[@]} -gt 0 ]] && kinds+=(floorpw gamepw)
    for kind in "${kinds[@]}"; do
        case $kind in
            floor) out=$(launched "$work/runtime" "$bin/bench_startup_floor" --stay) ;;
            game) out=$(launched "$work/runtime" "$game") ;;
            floorsnd) out=$(launched "$work/pulse-runtime" "$bin/bench_startup_floor" --stay) ;;
            gamesnd) out=$(launched "$work/pulse-runtime" "$game") ;;
            floorpw) out=$(launched "$work/pw-runtime" "$bin/bench_startup_floor" --stay) ;;
            gamepw) out=$(launched "$work/pw-runtime" "$game") ;;
        esac
        mapNs[$kind]+=" $(value map_ns <<<"$out")"
        mapCpu[$kind]+=" $(value cpu_at_map_ns <<<"$out")"
        mapRss[$kind]+=" $(value peak_rss_kb <<<"$out")"
        sleep 0.05
    done
done
kill "$pulsePid" && wait "$pulsePid" 2>/dev/null || true
pulsePid=
for pid in "${pipewirePids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done

# --- One card move: interleaved, medians of the runs' medians and 99th percentiles -----------
echo "Timing $movePairs interleaved runs of 5,000 moves ..." >&2
moveGameMed=() moveGameP99=() moveFloorMed=() moveFloorP99=()
for ((i = 0; i < movePairs; i++)); do
    out=$(run offscreen "$work/silent" "$bin/bench_move_game" --mode time)
    moveGameMed+=("$(value move_median_ns <<<"$out")")
    moveGameP99+=("$(value move_p99_ns <<<"$out")")
    [[ $i == 0 ]] && gameMoveCheck=$out
    sleep 0.05
    out=$(run offscreen "$work/silent" "$bin/bench_move_floor" --mode time)
    moveFloorMed+=("$(value move_median_ns <<<"$out")")
    moveFloorP99+=("$(value move_p99_ns <<<"$out")")
    [[ $i == 0 ]] && floorMoveCheck=$out
    sleep 0.05
done

echo "Moving 10,000 times and restarting 1,000 times ..." >&2
memGame=$(run offscreen "$work/silent" "$bin/bench_move_game" --mode memory)
memFloor=$(run offscreen "$work/silent" "$bin/bench_move_floor" --mode memory)

jpegDecode=() jpegScale=() jpegBoxDecode=() jpegBoxScale=() jpegBoxCheck=()
for ((i = 0; i < 5; i++)); do
    out=$(run offscreen "$work/silent" "$bin/bench_jpeg_game" --mode time)
    jpegDecode+=("$(value decode_median_ns <<<"$out")")
    jpegScale+=("$(value scale_median_ns <<<"$out")")
    jpegBoxDecode+=("$(value box_decode_median_ns <<<"$out")")
    jpegBoxScale+=("$(value box_scale_median_ns <<<"$out")")
    jpegBoxCheck+=("$(value box_check_median_ns <<<"$out")")
done

# --- The table -----------------------------------------------------------------------------
# Each row: figure, game, floor, ratio, spread, goal, result. Instruction rows first (they repeat
# from run to run); the time and memory rows after them, with the quartiles of their ratios.
rows=()
timeRows=()
row() { rows+=("$(printf '%-56s|%12s|%12s|%7s|%-11s|%-18s|%s' "$@")"); }
timeRow() { timeRows+=("$(printf '%-56s|%12s|%12s|%7s|%-11s|%-18s|%s' "$@")"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
atMost() { awk -v r="$1" -v g="$2" 'BEGIN { print (r != "-" && r <= g) ? "PASS" : "MISS" }'; }
mega() { awk -v v="$1" 'BEGIN { printf "%.1f M", v / 1e6 }'; }
kilo() { awk -v v="$1" 'BEGIN { printf "%.1f k", v / 1e3 }'; }
ms() { awk -v v="$1" 'BEGIN { printf "%.1f ms", v / 1e6 }'; }
us() { awk -v v="$1" 'BEGIN { printf "%.1f us", v / 1e3 }'; }
mb() { awk -v v="$1" 'BEGIN { printf "%.1f MB", v / 1024 }'; }

compare() { # figure game floor goal format
    local r
    r=$(ratio "$2" "$3")
    row "$1" "$($5 "$2")" "$($5 "$3")" "$r" "-" "ratio <= $4" "$(atMost "$r" "$4")"
}
# timed FIGURE "GAMES" "FLOORS" GOAL FORMAT: medians, their ratio and the spread of the ratios.
timed() {
    local g f r
    # shellcheck disable=SC2086
    g=$(median $2) f=$(median $3)
    r=$(ratio "$g" "$f")
    timeRow "$1" "$($5 "$g")" "$($5 "$f")" "$r" "$(spread "$2" "$3")" "ratio <= $4" "$(atMost "$r" "$4")"
}

compare "instructions to first paint, offscreen" "$cgStartGameOff" "$cgStartFloorOff" 1.2 mega
compare "instructions to the first frame flushed, offscreen" "$cgFlushGame" "$cgFlushFloor" 1.3 mega
compare "instructions to first paint, Xvfb" "$cgStartGameX" "$cgStartFloorX" 1.2 mega
compare "  same, sound files present, offscreen" "$cgStartGameSnd" "$cgStartFloorOff" 1.2 mega

for platform in offscreen xcb; do
    name=$([[ $platform == xcb ]] && echo Xvfb || echo offscreen)
    timed "wall time main to first paint, $name" "${startNs[$platform.game]}" "${startNs[$platform.floor]}" 1.2 ms
done
for platform in offscreen xcb; do
    name=$([[ $platform == xcb ]] && echo Xvfb || echo offscreen)
    timed "peak resident memory, $name" "${startRss[$platform.game]}" "${startRss[$platform.floor]}" 1.12 mb
done
timed "  same, sound files present: wall time, offscreen" "${startNs[offscreen.gamesnd]}" "${startNs[offscreen.floor]}" 1.2 ms
timed "  same, sound files present: wall time, Xvfb" "${startNs[xcb.gamesnd]}" "${startNs[xcb.floor]}" 1.2 ms

servers=(none pulse)
[[ -n ${mapNs[gamepw]:-} ]] && servers+=(pipewire)
for server in "${servers[@]}"; do
    case $server in
        none) name="no sound server" k= ;;
        pulse) name=PulseAudio k=snd ;;
        pipewire) name=PipeWire k=pw ;;
    esac
    timed "launch to mapped, Xvfb, $name" "${mapNs[game$k]}" "${mapNs[floor$k]}" 1.1 ms
    timed "  CPU of all threads to the mapping, $name" "${mapCpu[game$k]}" "${mapCpu[floor$k]}" 1.2 ms
    timed "  peak resident, 0.2 s after it, $name" "${mapRss[game$k]}" "${mapRss[floor$k]}" 1.12 mb
done
if [[ -n ${mapNs[gamepw]:-} ]]; then
    # The game's own launch on PipeWire against the same on PulseAudio, not against a floor.
    g=$(median ${mapNs[gamepw]}) f=$(median ${mapNs[gamesnd]})
    r=$(ratio "$g" "$f")
    timeRow "launch to mapped, the game on PipeWire / on PulseAudio" "$(ms "$g")" "$(ms "$f")" "$r" \
        "$(spread "${mapNs[gamepw]}" "${mapNs[gamesnd]}")" "ratio <= 1.1" "$(atMost "$r" 1.1)"
fi

moveValid=PASS
for out in "$gameMoveCheck" "$floorMoveCheck"; do
    [[ $(value stacking_kept <<<"$out") == 1 && $(value followed_path <<<"$out") == 1 ]] || moveValid=INVALID
done
r=$(ratio "$cgMoveGame" "$cgMoveFloor")
row "instructions per move" "$(kilo $((cgMoveGame / 1000)))" "$(kilo $((cgMoveFloor / 1000)))" "$r" "-" "ratio <= 3.61" \
    "$([[ $moveValid == PASS ]] && atMost "$r" 3.61 || echo INVALID)"
gpx=$(value painted_px_per_move <<<"$gameMoveCheck") fpx=$(value painted_px_per_move <<<"$floorMoveCheck")
row "area repainted per move (pixels)" "$gpx" "$fpx" "$(ratio "$gpx" "$fpx")" "-" "-" "-"
compare "JPEG decode instructions (game / djpeg)" "$cgDecode" "$cgDjpegNet" 1.0 mega
row "scaling to 369 x 265 once, instructions" "$(mega "$cgScale")" "-" "-" "-" "-" "-"
compare "  at first showing, decode at 4/8 (game / djpeg -scale 1/2)" "$cgBoxDecode" "$cgDjpegHalfNet" 1.0 mega
row "  at first showing, scaling 446 x 332 to the box, instr." "$(mega "$cgBoxScale")" "-" "-" "-" "-" "-"
row "  at start-up, the check of the picture, instructions" "$(mega "$cgBoxCheck")" "-" "-" "-" "-" "-"

gm=$(median "${moveGameMed[@]}") fm=$(median "${moveFloorMed[@]}")
timeRow "wall time per move, median, offscreen" "$(us "$gm")" "$(us "$fm")" "$(ratio "$gm" "$fm")" \
    "$(spread "${moveGameMed[*]}" "${moveFloorMed[*]}")" "game < 167 us" "$(awk -v v="$gm" 'BEGIN { print v < 167000 ? "PASS" : "MISS" }')"
gp=$(median "${moveGameP99[@]}") fp=$(median "${moveFloorP99[@]}")
timeRow "wall time per move, 99th percentile, offscreen" "$(us "$gp")" "$(us "$fp")" "$(ratio "$gp" "$fp")" \
    "$(spread "${moveGameP99[*]}" "${moveFloorP99[*]}")" "game < 1 ms" "$(awk -v v="$gp" 'BEGIN { print v < 1000000 ? "PASS" : "MISS" }')"
timeRow "JPEG decode wall time, game" "$(us "$(median "${jpegDecode[@]}")")" "-" "-" "-" "-" "-"
timeRow "scaling to 369 x 265 once, wall time" "$(us "$(median "${jpegScale[@]}")")" "-" "-" "-" "-" "-"
timeRow "  at first showing, decode at 4/8, wall time" "$(us "$(median "${jpegBoxDecode[@]}")")" "-" "-" "-" "-" "-"
timeRow "  at first showing, scaling 446 x 332 to the box, wall" "$(us "$(median "${jpegBoxScale[@]}")")" "-" "-" "-" "-" "-"
timeRow "  at start-up, the check of the picture, wall time" "$(us "$(median "${jpegBoxCheck[@]}")")" "-" "-" "-" "-" "-"

growth() { echo $(($(value "$2" <<<"$1") - $(value "$3" <<<"$1"))); }
rssGame=$(growth "$memGame" rss_after_kb rss_before_kb) rssFloor=$(growth "$memFloor" rss_after_kb rss_before_kb)
heapGame=$(growth "$memGame" heap_after_bytes heap_before_bytes) heapFloor=$(growth "$memFloor" heap_after_bytes heap_before_bytes)
memValid=$([[ $(value stacking_kept <<<"$memGame") == 1 ]] && echo ok || echo INVALID)
timeRow "resident growth, 10,000 moves + 1,000 restarts" "${rssGame} kB" "${rssFloor} kB" "-" "-" "<= 128 kB (noise)" \
    "$([[ $memValid == ok ]] && awk -v v="$rssGame" 'BEGIN { print v <= 128 ? "PASS" : "MISS" }' || echo INVALID)"
timeRow "  heap in use growth, same run" "${heapGame} B" "${heapFloor} B" "-" "-" "-" "-"

header() {
    printf '%-56s|%12s|%12s|%7s|%-11s|%-18s|%s\n' "figure" "game" "floor" "ratio" "$1" "goal" "result"
    printf '%s\n' "$(printf '%.0s-' {1..126})"
}
echo
echo "lesvorlane benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo 6)"
echo "No sound server reachable and sound files absent from the working directory, unless a row says so."
echo
echo "Instructions (callgrind, every thread; they repeat from run to run):"
header ""
printf '%s\n' "${rows[@]}"
echo
echo "Wall time, CPU and memory: medians of $pairs interleaved runs (start-up), of $rounds interleaved rounds"
echo "(launch to mapped: whole programs started by a map watcher on the X server, sound files present, a fresh"
echo "HOME each; the floor is bench_startup_floor, the game lesvorlane) and of $movePairs runs of 5,000 moves."
echo "Spread: first to third quartile of the game/floor ratios of the runs side by side."
header "spread"
printf '%s\n' "${timeRows[@]}"
