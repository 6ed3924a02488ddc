#!/usr/bin/env bash
# soundserver_test.sh: plays WAVs through the sound calls on a private PulseAudio server and checks what its null sink heard.
# Usage: soundserver_test.sh PLAYPROBE
set -u
if ! command -v pulseaudio >/dev/null; then
  echo "SKIP: pulseaudio is not installed, so there is no sound server to play to"
  exit 77
fi
probe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in pactl parec sox python3 timeout; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done

work=$(mktemp -d /tmp/vorlane-sound.XXXXXX)
# A server of our own: nothing of the caller's session is used or touched.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$work/wav"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_COOKIE SDL_AUDIODRIVER SDL_AUDIO_DEVICE_NAME
# Once the server is stopped, no client may start another one behind the test's back.
echo "autospawn = no" > "$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf

recorder=""
stop_server() {
  pulseaudio --kill 2>/dev/null
  local pidfile=$XDG_RUNTIME_DIR/pulse/pid
  for _ in $(seq 50); do
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$(cat "$pidfile")" 2>/dev/null
}
cleanup() {
  if [ -n "$recorder" ]; then kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; fi
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }

# Tones of distinct pitches, so the recording tells which sound was heard when.
cd "$work/wav" || exit 1
sox -n -r 44100 -c 2 -b 16 full.wav synth 0.6 sine 600 vol 0.5
sox -n -r 22050 -c 1 -b 8 -e unsigned-integer converted.wav synth 0.5 sine 900 vol 0.5
sox -n -r 44100 -c 2 -b 16 cut_a.wav synth 0.8 sine 1000 vol 0.5
sox -n -r 44100 -c 2 -b 16 cut_b.wav synth 0.6 sine 700 vol 0.5
sox cut_a.wav cut_b.wav cut.wav
sox -n -r 44100 -c 2 -b 16 restart_a.wav synth 0.3 sine 1500 vol 0.5
sox -n -r 44100 -c 2 -b 16 restart_b.wav synth 0.3 sine 2000 vol 0.5
sox restart_a.wav restart_b.wav restart.wav
sox -n -r 44100 -c 2 -b 16 long.wav synth 3 sine 500 vol 0.5
sox -n -r 44100 -c 2 -b 16 whole.wav synth 1 sine 800 vol 0.5
head -c $((44 + 44100 * 4 / 5)) whole.wav > truncated.wav   # 0.2 s of the 1 s it declares
: > empty.wav
head -c 30 full.wav > header.wav
head -c 65536 /dev/urandom > garbage.wav

if ! pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n --use-pid-file=yes \
      -L "module-null-sink sink_name=nullsink" \
      -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
      -L module-always-sink 2>"$work/server.log"; then
  cat "$work/server.log"
  echo "FAIL  the PulseAudio server did not start"
  exit 1
fi
pactl set-default-sink nullsink || fail "no null sink"

# The monitor sends nothing for a second or two after it connects: wait for its first bytes.
parec -d nullsink.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw \
  > "$work/heard.raw" &
recorder=$!
for _ in $(seq 100); do
  [ -s "$work/heard.raw" ] && break
  sleep 0.1
done
[ -s "$work/heard.raw" ] || { echo "FAIL  the null sink's monitor recorded nothing"; exit 1; }

# Runs the probe; it must end by itself, succeed and print nothing on stderr.
probe_run() {
  local out
  out=$(timeout 10 "$probe" "$@" 2>"$work/stderr.txt")
  local rc=$?
  echo "$out" | sed 's/^/  probe: /'
  [ "$rc" = 0 ] || fail "probe $* ended with $rc"
  [ -s "$work/stderr.txt" ] && fail "probe $* printed on stderr: $(head -c 500 "$work/stderr.txt")"
  last_output=$out
  sleep 0.3
}
expect_output() {
  grep -qxF -- "$1" <<<"$last_output" || fail "expected the probe to print: $1"
}

probe_run count play full.wav wait 900
expect_output "devices 1"
probe_run play converted.wav wait 800
probe_run play cut.wav wait 250 play restart.wav wait 900
probe_run play long.wav wait 300
probe_run play empty.wav wait 100 play header.wav wait 100 play garbage.wav wait 100 \
  play "$work/wav" wait 100 play truncated.wav wait 500
for broken in empty.wav header.wav garbage.wav "$work/wav"; do
  grep -q -- "^play $broken -> 0 " <<<"$last_output" || fail "$broken should not play"
done
sleep 0.3

kill "$recorder"
wait "$recorder" 2>/dev/null
recorder=""
python3 "$here/soundserver_listen.py" "$work/heard.raw" || failures=$((failures + 1))

# With no server at all: no device, no sound, and not a word on stderr.
stop_server
probe_run count play full.wav
expect_output "devices 0"
grep -q -- "^play full.wav -> 0 " <<<"$last_output" || fail "played with no server running"

if [ "$failures" = 0 ]; then
  echo "sound server test: all checks passed"
  exit 0
fi
echo "sound server test: $failures failed"
exit 1
