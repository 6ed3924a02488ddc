#!/bin/sh
# smoke_unpacked.sh: runs the package's autopkgtest smoke test on the built package unpacked
# into a scratch folder, as it runs on the installed one.
# Usage: smoke_unpacked.sh DEB_DIR SMOKE
set -eu
for tool in dpkg-deb Xvfb openbox xdotool xprop pulseaudio pactl parec sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: missing $tool"; exit 77; }
done
set -- "$1"/lesvorlane_*.deb "$2"
[ $# -eq 2 ] && [ -f "$1" ] || { echo "expected one lesvorlane .deb in $(dirname "$1")" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$1" "$root"
"$2" "$root"
