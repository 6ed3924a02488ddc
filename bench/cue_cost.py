# cue_cost.py: what a sound cue costs the calling thread (the count, then the play call), on a
# PulseAudio server of its own. Usage: PYTHONPATH=tests/support python3 bench/cue_cost.py PLAYPROBE [CUES]
"""Plays the game's two sounds CUES times each (default 300), 20 ms apart, each cue cutting the one
before, and prints playprobe's median, 99th percentile and maximum of the calling thread's time."""

import os
import shutil
import subprocess
import sys
import tempfile

from vorlane.processes import run
from vorlane.soundserver import PulseServer

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")


def main():
    probe = os.path.realpath(sys.argv[1])
    cues = sys.argv[2] if len(sys.argv) > 2 else "300"
    work = tempfile.mkdtemp(prefix="vorlane-cuecost.")
    server = None
    try:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        for name in ("ding.wav", "melodie.wav"):
            shutil.copy(os.path.join(ASSETS, name), work)
        server = PulseServer(work, runtime)
        server.start()
        for name in ("ding.wav", "melodie.wav"):
            out = subprocess.run([probe, "count", "cues", cues, "20", name], env=server.env, cwd=work,
                                 capture_output=True, text=True, timeout=120).stdout
            print(f"{name}: {out.splitlines()[-1]}")
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run(main)
