# mixer_test.py: what the desktop's mixer reads of the game's sound: the properties of its connection and of a playing stream.
"""Usage: mixer_test.py PLAYPROBE APP_ID {pulseaudio,pipewire}

The probe plays a long tone through the sound calls on a server of the test's own; pactl then
lists the clients and the sink inputs, as pavucontrol and GNOME's sound settings read them.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vorlane.processes import SKIP, Failure, check, log, run, skip_without, stop, wait_for
from vorlane.soundserver import PipeWireServer, PulseServer, missing_pipewire_tools, missing_sound_tools, sox


def blocks(listing):
    """The property lists of what pactl lists, one dict each."""
    found = []
    for block in re.split(r"\n(?=\S)", listing):
        found.append(dict(re.findall(r'^\s+([\w.]+) = "(.*)"$', block, re.M)))
    return [properties for properties in found if properties]


def main():
    probe_path, app_id, kind = sys.argv[1:4]
    skip_without(missing_sound_tools() + (missing_pipewire_tools() if kind == "pipewire" else []))
    expected = {
        "application.name": "Vorlane",
        "application.id": app_id,
        "application.icon_name": app_id,  # the name the icons are installed under
    }
    work = tempfile.mkdtemp(prefix="vorlane-mixer.")
    server = probe = None
    try:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        server = (PipeWireServer if kind == "pipewire" else PulseServer)(work, runtime)
        server.start()
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, os.path.join(work, "tone.wav"), "synth", 20, "sine", 440, "vol", 0.1)
        probe = subprocess.Popen([probe_path, "count", "play", "tone.wav", "await"], env=server.env, cwd=work,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def ours(what):
            return [p for p in blocks(server.query("list", what)) if p.get("application.name") == "Vorlane"]

        clients = wait_for(lambda: ours("clients"), 15, "the probe's connection among the clients")
        streams = wait_for(lambda: ours("sink-inputs"), 15, "the probe's sound among the sink inputs")
        check(len(clients) == 1 and len(streams) == 1, f"one connection and one stream: {clients} {streams}")
        for what, properties, wanted in (("connection", clients[0], expected),
                                         ("stream", streams[0], dict(expected, **{"media.role": "game"}))):
            for key, value in wanted.items():
                check(properties.get(key) == value, f"the {what}'s {key} is {properties.get(key)!r}, not {value!r}")
            log(f"ok    the {what}: " + ", ".join(f"{key} = {properties[key]!r}" for key in wanted))
        out, err = probe.communicate("\n", timeout=10)
        check(probe.returncode == 0 and not err and out.startswith("devices 1"),
              f"the probe: {out!r}, exit {probe.returncode}, stderr {err[:300]!r}")
    except Failure as failure:
        log(f"FAIL  {failure}")
        return 1
    finally:
        if probe and probe.poll() is None:
            probe.kill()
            probe.wait()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    log("mixer test: all checks passed")
    return 0


if __name__ == "__main__":
    run(lambda: sys.exit(main()))
