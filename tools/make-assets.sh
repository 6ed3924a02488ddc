#!/bin/bash
# make-assets.sh: remakes every picture and both sounds in assets/; a rerun gives the same bytes.
# Needs cmake, Qt 6, fonts-dejavu-core, libjpeg-turbo-progs (cjpeg) and sox.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASSETGEN_BUILD_DIR:-/tmp/build-assets}
out="$root/assets"

cmake -S "$root/tools/assetgen" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null

# Qt wants a private runtime folder even when drawing offscreen.
mkdir -p "$build/runtime" && chmod 700 "$build/runtime"
XDG_RUNTIME_DIR="$build/runtime" QT_QPA_PLATFORM=offscreen "$build/assetgen" "$out" "$build/finished.ppm"
# Quality 60 with optimised Huffman tables lands the picture near 25 KB; still baseline.
cjpeg -baseline -optimize -quality 60 -outfile "$out/finished.jpg" "$build/finished.ppm"

# Sounds: 44.1 kHz, 16 bits, mono, peaks at -12 dBFS. -R fixes every seed and -D leaves
# dither out, so a rerun gives the same bytes. Every note opens with a few milliseconds of
# fade-in and ends in silence: no clicks.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# FILE SECONDS DECIBELS SYNTH...: a tone that dies away evenly in decibels, as a struck bell
# or a music box does, falling DECIBELS (a multiple of 2) over its length; the last 30 ms
# fade to silence.
tone() {
    local file=$1 seconds=$2 fall=$3
    shift 3
    local rate
    rate=$(awk -v s="$seconds" 'BEGIN { printf "%.4f", 1 / s }')
    sox -R -D -n -r 44100 -b 16 -c 1 "$file" synth "$seconds" "$@" \
        synth "$seconds" exp amod "$rate" 0 0 0 $((fall / 2)) fade q 0.004 "$seconds" 0.03
}

# ding.wav: a chime of two partials, the upper, inharmonic one dying first.
tone "$tmp/low.wav" 0.4 40 sine 1318.51
tone "$tmp/high.wav" 0.4 70 sine 3637.0
sox -R -D -m -v 0.7 "$tmp/low.wav" -v 0.3 "$tmp/high.wav" -b 16 "$out/ding.wav" gain -n -12

# melodie.wav: a rising C major fanfare; each note a sine with a quieter octave above it.
notes=("523.25 0.2" "659.26 0.2" "783.99 0.2" "1046.50 0.4" "783.99 0.2" "1046.50 1.2")
parts=()
for i in "${!notes[@]}"; do
    read -r hz seconds <<<"${notes[$i]}"
    octave=$(awk -v f="$hz" 'BEGIN { printf "%.2f", 2 * f }')
    tone "$tmp/note$i.wav" "$seconds" 24 sine "$hz" sine "$octave" remix 1v0.8,2v0.2
    parts+=("$tmp/note$i.wav")
done
sox -R -D "${parts[@]}" -b 16 "$out/melodie.wav" gain -n -12
