# soundserver_test.py: plays WAVs through the sound calls on a private PulseAudio server and checks what its null sink heard.
"""Usage: soundserver_test.py PLAYPROBE

Tones of distinct pitches, so that the recording tells which sound was heard when. Ends with 77
(skipped) only where pulseaudio is not installed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

from vorlane import brokenwavs
from vorlane.processes import Failure, check, log, run
from vorlane.soundserver import PulseServer, Recorder, missing_sound_tools, sox

PITCHES = (500, 600, 700, 800, 900, 1000, 1500, 2000)
PATTERN_FRAMES = 44100 * 3 // 10


def pattern():
    """16-bit stereo frames of which none repeats: played exactly, the recording holds them byte for byte."""
    return b"".join(struct.pack("<hh", 1500 + i % 30000, -1500) for i in range(PATTERN_FRAMES))


def write_wavs(folder):
    def tone(name, seconds, pitch, *form):
        sox("-n", *(form or ("-r", 44100, "-c", 2, "-b", 16)), os.path.join(folder, name),
            "synth", seconds, "sine", pitch, "vol", 0.5)

    tone("full.wav", 0.6, 600)
    tone("converted.wav", 0.5, 900, "-r", 22050, "-c", 1, "-b", 8, "-e", "unsigned-integer")
    for name, first, second in (("cut", (0.8, 1000), (0.6, 700)), ("restart", (0.3, 1500), (0.3, 2000))):
        tone(f"{name}_a.wav", *first)
        tone(f"{name}_b.wav", *second)
        sox(*(os.path.join(folder, f"{name}_{part}.wav") for part in "ab"), os.path.join(folder, f"{name}.wav"))
    tone("long.wav", 3, 500)
    with wave.open(os.path.join(folder, "pattern.wav"), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(pattern())
    # The shared broken files, all silent but the truncated one (an 800 Hz tone), which plays last.
    broken = sorted(brokenwavs.rows("probe"), key=lambda row: row.frames != 0)
    for row in broken:
        row.make(os.path.join(folder, row.name))
    return broken


class Probe:
    """playprobe, which must end by itself, succeed and print nothing on stderr."""

    def __init__(self, path, env, cwd):
        self.path, self.env, self.cwd = path, env, cwd
        self.failures = []

    def fail(self, what):
        log(f"FAIL  {what}")
        self.failures.append(what)

    def run(self, *steps):
        result = subprocess.run([self.path, *map(str, steps)], env=self.env, cwd=self.cwd, capture_output=True,
                                text=True, timeout=10)
        for line in result.stdout.splitlines():
            log(f"  probe: {line}")
        if result.returncode != 0:
            self.fail(f"probe {' '.join(map(str, steps))} ended with {result.returncode}")
        if result.stderr:
            self.fail(f"probe {' '.join(map(str, steps))} printed on stderr: {result.stderr[:500]}")
        time.sleep(0.3)
        return result.stdout.splitlines()

    def expect(self, output, line):
        if line not in output:
            self.fail(f"expected the probe to print: {line}")

    def expect_handed_over(self, output, file):
        if not any(line.startswith(f"play {file} -> 1 ") for line in output):
            self.fail(f"{file} should be handed to the audio thread")

    def expect_refused(self, output, file):
        if not any(line.startswith(f"play {file} -> 0 ") for line in output):
            self.fail(f"{file} should not play")


def heard_from(expected, recording):
    """(frames missing at the start, whether the rest of the pattern is in the recording byte for byte)."""
    for at in range(0, len(recording) - 3, 4):
        left = struct.unpack_from("<h", recording, at)[0]
        if abs(left) > 300:
            missed = left - 1500
            rest = expected[missed * 4:]
            return missed, 0 <= missed < PATTERN_FRAMES and recording[at:at + len(rest)] == rest
    return PATTERN_FRAMES, False


def near(seconds, expected, tolerance=0.04):
    return abs(seconds - expected) <= tolerance


def check_heard(heard, probe, played):
    def expect(ok, what):
        log(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            probe.failures.append(what)

    log("heard:\n  " + "\n  ".join(map(repr, heard)))
    expect(len(heard) in (4, 5), "four sounds, or five with the truncated file's part")
    pitches = [sound.pitches() for sound in heard]
    if len(heard) >= 4:
        full, converted, restart, cut = (sound.parts for sound in heard[:4])
        expect(pitches[0] == [600] and near(full[0].seconds, 0.6), "16-bit stereo WAV: 600 Hz for its full 0.6 s")
        expect(pitches[1] == [900] and near(converted[0].seconds, 0.5),
               "8-bit mono 22050 Hz WAV: 900 Hz for its full 0.5 s")
        expect(pitches[2] == [1000, 1500, 2000],
               "second call: the first tone stops (no 700 Hz), the second plays 1500 then 2000 Hz")
        if pitches[2] == [1000, 1500, 2000]:
            expect(0.05 < restart[0].seconds < 0.75, "the first sound was cut before its second half")
            # Each boundary window blends two tones and is not counted: 20 ms at most.
            expect(near(restart[1].seconds, 0.3, 0.05) and near(restart[2].seconds, 0.3, 0.05),
                   "the second sound played whole, from its beginning")
        expect(pitches[3] == [500] and 0.1 < cut[0].seconds < 1.0, "a 3 s sound still playing ends with the process")
    if len(heard) == 5:
        expect(pitches[4] == [800] and heard[4].seconds <= played.heard + 0.05,
               f"broken files: silence, and at most the {played.heard} s present of {played.name}")


def main():
    if shutil.which("pulseaudio") is None:
        log("SKIP: pulseaudio is not installed, so there is no sound server to play to")
        return 77
    missing = missing_sound_tools()
    check(not missing, f"missing: {', '.join(missing)}")
    work = tempfile.mkdtemp(prefix="vorlane-sound.")
    server = recorder = None
    try:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        wavs = os.path.join(work, "wav")
        os.mkdir(wavs)
        broken = write_wavs(wavs)
        # A server of our own: nothing of the caller's session is used or touched.
        server = PulseServer(work, runtime)
        server.start()
        recorder = Recorder(server, os.path.join(work, "heard.raw"), PITCHES)
        recorder.wait_ready()
        probe = Probe(os.path.realpath(sys.argv[1]), server.env, wavs)

        probe.expect(probe.run("count", "play", "full.wav", "wait", 900), "devices 1")
        probe.run("play", "converted.wav", "wait", 800)
        probe.run("play", "cut.wav", "wait", 250, "play", "restart.wav", "wait", 900)
        probe.run("play", "long.wav", "wait", 300)
        steps = []
        for row in broken:
            steps += ["play", row.name, "wait", 100 if row.frames == 0 else 500]
        output = probe.run(*steps)
        # The play call only hands the name over; that none of them played is in the recording.
        for row in broken:
            if row.frames == 0:
                probe.expect_handed_over(output, row.name)
        time.sleep(0.3)
        recorder.stop()
        played = [row for row in broken if row.frames != 0]
        check(len(played) == 1, f"expected one broken file that plays a part, the table has {len(played)}")
        check_heard(recorder.sounds(), probe, played[0])
        recorder = None

        # Exact playback: a file in the server's own format reaches the sink unchanged.
        recorder = Recorder(server, os.path.join(work, "exact.raw"), PITCHES)
        recorder.wait_ready()
        probe.run("count", "play", "pattern.wav", "wait", 600)
        recorder.stop()
        recorder = None
        with open(os.path.join(work, "exact.raw"), "rb") as f:
            missed, exact = heard_from(pattern(), f.read())
        # A stream that starts is mixed into the sink's block already rendered (a rewind), which
        # its monitor has passed on by then: the first few milliseconds are not in the recording.
        exact = exact and missed <= 44100 * 3 // 100
        log(("ok    " if exact else "FAIL  ") + f"16-bit stereo 44.1 kHz: every frame heard as written, "
            f"from frame {missed} of the recording on")
        if not exact:
            probe.failures.append("exact playback")

        # libpulse's own complaints stay unprinted too: here, that it has no home to keep a cookie in.
        homeless = Probe(probe.path, dict(server.env, HOME="/proc"), wavs)
        homeless.expect(homeless.run("count", "play", "full.wav", "wait", 100), "devices 1")
        probe.failures += homeless.failures

        # With no server at all: no device, no sound, and not a word on stderr.
        server.stop()
        output = probe.run("count", "play", "full.wav")
        probe.expect(output, "devices 0")
        probe.expect_refused(output, "full.wav")

        # A server that comes after the output: found by the output's own retries.
        late = subprocess.Popen([probe.path, *map(str, ("count", "until-device", 200, 50, "await", "play", "full.wav",
                                 "wait", 900))], env=server.env, cwd=wavs, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            first = late.stdout.readline().strip()
            server.start()
            recorder = Recorder(server, os.path.join(work, "late.raw"), PITCHES)
            recorder.wait_ready()
            out, err = late.communicate("\n", timeout=20)
        finally:
            if late.poll() is None:
                late.kill()
                late.wait()
        log(f"  late probe: {first}; {out.strip()}")
        probe.expect([first], "devices 0")
        if not out.startswith("devices 1 after ") or late.returncode != 0 or err:
            probe.fail(f"the late server: {out!r}, exit {late.returncode}, stderr {err[:300]!r}")
        time.sleep(0.3)
        recorder.stop()
        heard = recorder.sounds()
        recorder = None
        ok = [sound.pitches() for sound in heard] == [[600]] and near(heard[0].seconds, 0.6)
        log(("ok    " if ok else "FAIL  ") + f"the late server: 600 Hz for its full 0.6 s, heard {heard}")
        if not ok:
            probe.failures.append("the late server")
    except Failure as failure:
        log(f"FAIL  {failure}")
        return 1
    finally:
        if recorder:
            recorder.stop()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    if probe.failures:
        log(f"sound server test: {len(probe.failures)} failed")
        return 1
    log("sound server test: all checks passed")
    return 0


if __name__ == "__main__":
    run(lambda: sys.exit(main()))
