#!/usr/bin/env bash
# play.sh: builds the game and plays it, from the folder that holds its two sounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" --target lesvorlane
cd "$top/assets"
exec "$top/build/src/lesvorlane"
