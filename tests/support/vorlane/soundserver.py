# soundserver.py: a private PulseAudio or PipeWire server with a null sink, a recording of what it played, and the sounds in it told by pitch.
"""Shared by the audio layer's sound-server test and the end-to-end tests.

What the server plays goes to a null sink whose monitor parec records; the recording is read as
runs of sound parted by silence, each a row of tones told apart by their pitch.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from vorlane.processes import Failure, check, spawn, stop, stopped, wait_for
from vorlane.xsession import SessionBus

RATE = 44100
FRAME = 4  # bytes of one s16le stereo frame
WINDOW = RATE // 50  # 20 ms: pitch is read window by window
LOUD = 300  # a sample louder than this is sound; the null sink passes samples unchanged
EVEN = 1.1  # the longest half-period of a window against its shortest, for one tone
GAP = 0.12  # seconds of silence that part two sounds; a dropout on a loaded machine is shorter

SOUND_TOOLS = ["pulseaudio", "pactl", "parec", "sox"]
PIPEWIRE_TOOLS = ["pipewire", "wireplumber", "pipewire-pulse"]
SINK = "nullsink"


def missing_sound_tools():
    return [tool for tool in SOUND_TOOLS if shutil.which(tool) is None]


def missing_pipewire_tools():
    return [tool for tool in PIPEWIRE_TOOLS if shutil.which(tool) is None]


def sox(*args):
    subprocess.run(["sox", *map(str, args)], check=True, capture_output=True, timeout=30)


class _Server:
    """What a PulseAudio client needs to reach the test's server, whichever runs it."""

    LOG_PREFIX = ""  # the server's logs in work begin with this

    def __init__(self, work, runtime):
        self.work = work
        self.runtime = runtime
        self.home = os.path.join(work, "pulse-home")
        os.makedirs(self.home, mode=0o700, exist_ok=True)
        # Once the server is gone no client may start another one behind the test's back.
        self.client_conf = os.path.join(work, "pulse-client.conf")
        with open(self.client_conf, "w") as conf:
            conf.write("autospawn = no\n")
        self.env = self.client_env(dict(os.environ), home=self.home)
        self.starts = 0

    def client_env(self, env, home):
        env = {k: v for k, v in env.items() if not k.startswith(("PULSE_", "XDG_"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=self.runtime, PULSE_CLIENTCONFIG=self.client_conf)
        return env

    def pactl(self, *args, strict=True):
        result = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=10)
        if strict and result.returncode != 0:
            raise Failure(f"pactl {' '.join(args)} failed: {result.stderr.strip()}")
        return result.returncode == 0

    def query(self, *args):
        """What pactl prints (empty when it fails)."""
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=10).stdout

    def has_client(self, name):
        """Whether a client that gave this application name is connected."""
        return f'application.name = "{name}"' in self.query("list", "clients")


class PulseServer(_Server):
    """pulseaudio in the foreground with a null sink, on the socket $XDG_RUNTIME_DIR/pulse/native."""

    LOG_PREFIX = "pulseaudio-"

    def __init__(self, work, runtime):
        super().__init__(work, runtime)
        self.process = None

    def start(self):
        self.starts += 1
        log_path = os.path.join(self.work, f"pulseaudio-{self.starts}.log")
        with open(log_path, "wb") as out:
            self.process = spawn(
                ["pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
                 "--use-pid-file=yes", "--log-target=stderr",
                 "-L", f"module-null-sink sink_name={SINK}",
                 "-L", f"module-native-protocol-unix socket={self.runtime}/pulse/native auth-anonymous=1",
                 "-L", "module-always-sink"], self.env, self.work, out)

        def ready():
            if self.process.poll() is not None:
                with open(log_path, errors="replace") as f:
                    raise Failure(f"pulseaudio exited with {self.process.returncode}:\n{f.read()}")
            return self.pactl("info", strict=False)

        wait_for(ready, 15, "the PulseAudio server to answer", interval=0.1)
        self.pactl("set-default-sink", SINK)

    def kill(self, how):
        """Ends the server the way a crash or a user would: 'kill' (pulseaudio --kill) or 'kill -9'."""
        if how == "kill":
            subprocess.run(["pulseaudio", "--kill"], env=self.env, capture_output=True, timeout=10)
        else:
            os.kill(self.process.pid, signal.SIGKILL)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"pulseaudio still runs 10 s after {how}") from None

    def hang(self):
        """Stops the server with SIGSTOP, as a hung one: its socket still accepts, nothing answers."""
        self.process.send_signal(signal.SIGSTOP)
        wait_for(lambda: stopped(self.process.pid), 10, "pulseaudio to stop on SIGSTOP")

    def resume(self):
        self.process.send_signal(signal.SIGCONT)
        wait_for(lambda: not stopped(self.process.pid), 10, "pulseaudio to go on after SIGCONT")

    def stop(self):
        stop(self.process, "pulseaudio")


class PipeWireServer(_Server):
    """PipeWire, headless, as a desktop runs it: pipewire, wireplumber (which wants a session bus,
    here one of the server's own) and pipewire-pulse on $XDG_RUNTIME_DIR/pulse/native, with a
    null sink loaded through it as the default sink."""

    LOG_PREFIX = "pipewire-"
    DAEMONS = ("pipewire", "wireplumber", "pipewire-pulse")

    def __init__(self, work, runtime):
        super().__init__(work, runtime)
        self.folder = os.path.join(work, "pipewire")  # the bus's socket: work may hold another
        os.makedirs(self.folder, exist_ok=True)
        self.bus = None
        self.processes = []

    def start(self):
        self.starts += 1
        try:
            self.bus = SessionBus(self.folder, self.env)
            env = {k: v for k, v in self.env.items() if not k.startswith(("PIPEWIRE_", "WIREPLUMBER_", "DBUS_"))}
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            env.pop("DISPLAY", None)
            # pipewire-pulse makes its folder after finding none; pactl, polled meanwhile, makes it too,
            # and pipewire-pulse then fails to start ("mkdir() .../pulse failed: File exists").
            os.makedirs(os.path.join(self.runtime, "pulse"), mode=0o700, exist_ok=True)
            for daemon in self.DAEMONS:
                log_path = os.path.join(self.work, f"{self.LOG_PREFIX}{daemon}-{self.starts}.log")
                with open(log_path, "wb") as out:
                    self.processes.append((daemon, spawn([daemon], env, self.work, out)))
                if daemon == "pipewire":
                    wait_for(lambda: self._alive() and os.path.exists(os.path.join(self.runtime, "pipewire-0")),
                             15, "pipewire's socket")
            info = wait_for(lambda: self._alive() and self.query("info"), 15, "pipewire-pulse to answer",
                            interval=0.1)
            check("on PipeWire" in info, f"the server on {self.runtime}/pulse/native is not PipeWire's:\n{info}")
            self.pactl("load-module", "module-null-sink", f"sink_name={SINK}")
            # The default sink is wireplumber's to keep: it takes the choice once it runs.
            wait_for(lambda: self._alive() and self.pactl("set-default-sink", SINK, strict=False)
                     and self.query("get-default-sink").strip() == SINK, 15,
                     f"wireplumber to make {SINK} the default sink", interval=0.1)
        except BaseException:
            self.stop()
            raise

    def kill(self, how="kill -9"):
        """Ends the server as a crash of the desktop's sound service would: every daemon at once
        with SIGKILL (only "kill -9" is known here). start() brings it up again."""
        check(how == "kill -9", f"PipeWire is killed only with kill -9, not {how}")
        for daemon, process in self.processes:
            os.kill(process.pid, signal.SIGKILL)
        for daemon, process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{daemon} still runs 10 s after kill -9") from None
        self.stop()

    def _alive(self):
        for daemon, process in self.processes:
            check(process.poll() is None, f"{daemon} exited with {process.returncode}")
        return True

    def stop(self):
        # The clients first, the graph last; the bus once nothing uses it.
        for daemon, process in reversed(self.processes):
            stop(process, daemon)
        self.processes = []
        if self.bus:
            self.bus.stop()
            self.bus = None


class Recorder:
    """parec on the null sink's monitor, with a map from the test's clock to the recording's.

    pitches: the tones the test plays, the only ones its sounds are read as.
    """

    BYTES_PER_SECOND = RATE * FRAME

    def __init__(self, server, path, pitches):
        self.path = path
        self.pitches = pitches
        self.out = open(path, "wb")
        self.process = spawn(["parec", "-d", f"{SINK}.monitor", "--latency-msec=20", "--format=s16le",
                              f"--rate={RATE}", "--channels=2", "--raw"], server.env, server.work, self.out,
                             subprocess.DEVNULL)
        self.first_bytes = None
        self.origin = None  # the test's clock when the recording's first frame was played
        self.running = True
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        # The recording grows in real time once it flows; the file size at a moment gives the
        # frames played by then minus what is still on its way, so the smallest lag seen over
        # many samples places the recording on the test's clock. The first bytes after
        # connecting may come in a burst, so the map is made from later samples only.
        while self.running:
            now = time.monotonic()
            size = os.path.getsize(self.path)
            if size and self.first_bytes is None:
                self.first_bytes = now
            if self.first_bytes is not None and now - self.first_bytes > 0.3:
                origin = now - size / self.BYTES_PER_SECOND
                if self.origin is None or origin < self.origin:
                    self.origin = origin
            time.sleep(0.01)

    def wait_ready(self):
        # The monitor sends nothing for a second or two after it connects.
        wait_for(lambda: self.process.poll() is None and self.origin is not None, 15,
                 "the null sink's monitor to record", interval=0.05)
        check(self.process.poll() is None, f"parec exited with {self.process.returncode}")

    def at(self, when):
        """Where in the recording (seconds) the test's monotonic time `when` falls."""
        return when - self.origin

    def length(self):
        return os.path.getsize(self.path) / self.BYTES_PER_SECOND

    def wait_until(self, seconds, timeout=15):
        """Waits until the recording reaches `seconds`."""
        wait_for(lambda: self.length() >= seconds, timeout, f"the recording to reach {seconds:.2f} s")

    def sounds(self, start=0.0, end=None):
        """The sounds recorded between start and end (seconds), see sounds_in()."""
        with open(self.path, "rb") as f:
            f.seek(int(start * RATE) * FRAME)
            data = f.read(None if end is None else max(0, int((end - start) * RATE)) * FRAME)
        left = array.array("h")
        left.frombytes(data[: len(data) // FRAME * FRAME])
        if sys.byteorder != "little":
            left.byteswap()
        return [Sound([part.moved(start) for part in sound.parts]) for sound in sounds_in(left[0::2], self.pitches)]

    def stop(self):
        self.running = False
        self.sampler.join()
        stop(self.process, "parec")
        self.out.close()


class Part:
    """A stretch of one pitch (None: no known tone): its span, and the seconds of sound in it."""

    def __init__(self, pitch, start, end, seconds):
        self.pitch, self.start, self.end, self.seconds = pitch, start, end, seconds

    def moved(self, by):
        return Part(self.pitch, self.start + by, self.end + by, self.seconds)


class Sound:
    """One run of sound, parted from the next by silence: its parts in order."""

    def __init__(self, parts):
        self.parts = parts

    @property
    def start(self):
        return self.parts[0].start

    @property
    def end(self):
        return self.parts[-1].end

    @property
    def seconds(self):
        return sum(part.seconds for part in self.parts)

    def pitches(self):
        return [part.pitch for part in self.parts]

    def __repr__(self):
        return "[" + ", then ".join(f"{p.pitch or 'noise'} Hz for {p.seconds:.3f} s at {p.start:.3f}-{p.end:.3f}"
                                    for p in self.parts) + "]"


def _window(x, pitches):
    """(pitch or None for an unknown tone, first loud index, last loud index), or None when silent."""
    loud = [i for i, v in enumerate(x) if abs(v) > LOUD]
    if not loud:
        return None
    crossings = []
    for i in range(loud[0], loud[-1]):
        a, b = x[i], x[i + 1]
        if ((a < 0 <= b) or (a >= 0 > b)) and a != b:
            crossings.append(i + a / (a - b))
    pitch = None
    # One tone crosses zero evenly. A window holding the end of one sound, the hand-over's few
    # milliseconds of silence and the start of the next does not, and its mean rate can land on
    # any other pitch played (1000 Hz, 8 ms of silence, 1500 Hz reads as 700 Hz).
    halves = [b - a for a, b in zip(crossings, crossings[1:])]
    if len(crossings) >= 4 and max(halves) <= EVEN * min(halves):
        freq = (len(crossings) - 1) * RATE / (2 * (crossings[-1] - crossings[0]))
        best = min(pitches, key=lambda p: abs(p - freq))
        pitch = best if abs(best - freq) <= best * 0.03 else None
    return pitch, loud[0], loud[-1]


def sounds_in(samples, pitches):
    """The sounds of a mono recording, parted by at least GAP of silence, read as the given pitches.

    A part's seconds count only the windows with sound, so that a short dropout (the audio
    thread late on a loaded machine) lengthens its span but not its sound.
    """
    found, parts, last_loud = [], [], None
    for w in range(0, len(samples) - WINDOW + 1, WINDOW):
        seen = _window(samples[w:w + WINDOW], pitches)
        if seen is None:
            continue
        pitch, first, last = seen
        start, end = (w + first) / RATE, (w + last + 1) / RATE
        if parts and start - last_loud >= GAP:
            found.append(parts)
            parts = []
        last_loud = end
        if parts and parts[-1].pitch == pitch:
            parts[-1].end = end
            parts[-1].seconds += end - start
        else:
            parts.append(Part(pitch, start, end, end - start))
    if parts:
        found.append(parts)
    # A window that blends two tones, or one cut short, reads as no known pitch: it is left
    # out unless it lasts, as noise from a broken file would.
    cleaned = []
    for parts in found:
        kept = []
        for part in parts:
            if part.pitch is None and part.seconds <= 0.05 and len(parts) > 1:
                continue
            if kept and kept[-1].pitch == part.pitch:
                kept[-1].end = part.end
                kept[-1].seconds += part.seconds
            else:
                kept.append(part)
        cleaned.append(Sound(kept))
    return cleaned
