# xvfb.sh: sourced by the benchmark scripts. startXvfb WORK: an X server of our own, with no window
# manager, its log in WORK; sets xvfbPid and display.
startXvfb() {
    local work=$1 displayFd
    exec {displayFd}>"$work/display"
    Xvfb -displayfd "$displayFd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfbPid=$!
    exec {displayFd}>&-
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
    [[ -s $work/display ]] || { echo "$(basename "$0"): Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    display=:$(head -1 "$work/display")
}
