# sound_harness.py: a private PulseAudio server with a null sink, a recording of what it played, and the game on it.
"""Helpers for the end-to-end tests that listen to the game; standard library only.

The game runs as a player's would: no SDL driver forced, its own HOME, its working folder
holding the WAVs, and a PulseAudio server of the test's own reached through XDG_RUNTIME_DIR.
What the server plays goes to a null sink whose monitor parec records; the recording is
read as runs of tones told apart by their pitch.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from vorlane_e2e import (OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, WHITE, Board, Failure, Session, _die_with_parent,
                         check, log, wait_for)

RATE = 44100
FRAME = 4  # bytes of one s16le stereo frame
WINDOW = RATE // 50  # 20 ms: pitch is read window by window
LOUD = 300  # a sample louder than this is sound; the null sink passes samples unchanged
GAP = 0.12  # seconds of silence that part two sounds; a dropout on a loaded machine is shorter

# The test's own WAVs: a pitch for every part, so that the recording tells what was heard.
DING = 440
MELODY_A, MELODY_B = 880, 1320
PITCHES = (DING, MELODY_A, MELODY_B)
DING_SECONDS = 0.4
MELODY_A_SECONDS, MELODY_B_SECONDS = 1.0, 0.5
MELODY_SECONDS = MELODY_A_SECONDS + MELODY_B_SECONDS

SOUND_TOOLS = ["pulseaudio", "pactl", "parec", "sox"]

# Card positions on the board used by both tests (board coordinates).
PANEL2_START = (168, 224)
PANEL5_START, PANEL5_SLOT = (96, 224), (312, 80)
ARRET_BUTTON = (256, 8, 177, 25)  # content x, y, w, h of "Arrêter la musique"
STOP_NOTICE = (448, 8, 159, 16)  # content x, y, w, h of "La musique va s'arrêter "


def sox(*args):
    subprocess.run(["sox", *map(str, args)], check=True, capture_output=True, timeout=30)


def write_wavs(folder):
    """ding.wav and melodie.wav as the test hears them: 16-bit stereo 44.1 kHz, the device's own format."""
    tone = ["-r", RATE, "-c", 2, "-b", 16]
    sox("-n", *tone, os.path.join(folder, "ding.wav"), "synth", DING_SECONDS, "sine", DING, "vol", 0.5)
    parts = []
    for name, seconds, pitch in (("a", MELODY_A_SECONDS, MELODY_A), ("b", MELODY_B_SECONDS, MELODY_B)):
        parts.append(os.path.join(folder, f".melody-{name}.wav"))
        sox("-n", *tone, parts[-1], "synth", seconds, "sine", pitch, "vol", 0.5)
    sox(*parts, os.path.join(folder, "melodie.wav"))
    for part in parts:
        os.remove(part)


def kill_group(process, name, grace=5):
    """SIGTERM to the group of a process the test started, SIGKILL after grace seconds; nothing once it was reaped."""
    if process is None or process.returncode is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            if sig == signal.SIGTERM:
                log(f"{name} ignored SIGTERM, killing its group")


def spawn(command, env, cwd, out, err=subprocess.STDOUT):
    """A child in a process group of its own, so that the test can end it with all it started."""
    return subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                            start_new_session=True, preexec_fn=_die_with_parent)


class PulseServer:
    """pulseaudio in the foreground with a null sink, on the socket $XDG_RUNTIME_DIR/pulse/native."""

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
        self.process = None
        self.starts = 0

    def client_env(self, env, home):
        env = {k: v for k, v in env.items() if not k.startswith(("PULSE_", "XDG_", "SDL_"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=self.runtime, PULSE_CLIENTCONFIG=self.client_conf)
        return env

    def start(self):
        self.starts += 1
        log_path = os.path.join(self.work, f"pulseaudio-{self.starts}.log")
        with open(log_path, "wb") as out:
            self.process = spawn(
                ["pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
                 "--use-pid-file=yes", "--log-target=stderr",
                 "-L", "module-null-sink sink_name=nullsink",
                 "-L", f"module-native-protocol-unix socket={self.runtime}/pulse/native auth-anonymous=1",
                 "-L", "module-always-sink"], self.env, self.work, out)

        def ready():
            if self.process.poll() is not None:
                with open(log_path, errors="replace") as f:
                    raise Failure(f"pulseaudio exited with {self.process.returncode}:\n{f.read()}")
            return self.pactl("info", strict=False)

        wait_for(ready, 15, "the PulseAudio server to answer", interval=0.1)
        self.pactl("set-default-sink", "nullsink")

    def pactl(self, *args, strict=True):
        result = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=10)
        if strict and result.returncode != 0:
            raise Failure(f"pactl {' '.join(args)} failed: {result.stderr.strip()}")
        return result.returncode == 0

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

    def stop(self):
        kill_group(self.process, "pulseaudio")


class Recorder:
    """parec on the null sink's monitor, with a map from the test's clock to the recording's."""

    BYTES_PER_SECOND = RATE * FRAME

    def __init__(self, server, path):
        self.path = path
        self.out = open(path, "wb")
        self.process = spawn(["parec", "-d", "nullsink.monitor", "--latency-msec=20", "--format=s16le",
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
        return [Sound([part.moved(start) for part in sound.parts]) for sound in sounds_in(left[0::2])]

    def stop(self):
        self.running = False
        self.sampler.join()
        kill_group(self.process, "parec")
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


def _window(x):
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
    if len(crossings) >= 4:
        freq = (len(crossings) - 1) * RATE / (2 * (crossings[-1] - crossings[0]))
        best = min(PITCHES, key=lambda p: abs(p - freq))
        pitch = best if abs(best - freq) <= best * 0.03 else None
    return pitch, loud[0], loud[-1]


def sounds_in(samples):
    """The sounds of a mono recording, parted by at least GAP of silence.

    A part's seconds count only the windows with sound, so that a short dropout (the audio
    thread late on a loaded machine) lengthens its span but not its sound.
    """
    found, parts, last_loud = [], [], None
    for w in range(0, len(samples) - WINDOW + 1, WINDOW):
        seen = _window(samples[w:w + WINDOW])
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


def listing(folder, ignore=()):
    """Folder itself (".") and every entry under it (relative path: kind, size, mtime in ns), bar the ignored."""
    entries = {}
    if "." not in ignore:
        entries["."] = ("dir", 0, os.lstat(folder).st_mtime_ns)
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if relative in ignore:
                continue
            info = os.lstat(path)
            kind = "dir" if os.path.isdir(path) and not os.path.islink(path) else "file"
            entries[relative] = (kind, info.st_size if kind == "file" else 0, info.st_mtime_ns)
    return entries


def listing_changes(before, after):
    changes = [f"new: {p} {after[p]}" for p in sorted(after.keys() - before.keys())]
    changes += [f"gone: {p}" for p in sorted(before.keys() - after.keys())]
    changes += [f"changed: {p} {before[p]} -> {after[p]}" for p in sorted(before.keys() & after.keys())
                if before[p] != after[p]]
    return changes


class SoundSession(Session):
    """Xvfb, openbox if asked, a PulseAudio server of its own and the game in a folder of its own."""

    def __init__(self, game, window_manager=True, server=True):
        super().__init__(game, window_manager)
        self.with_server = server
        self.pulse = None
        self.recorder = None
        self.recordings = 0
        self.runs = 0
        self.extra_game_env = {}  # on top of the client's environment, for the next start_game()

    def __enter__(self):
        super().__enter__()
        try:
            self.home = os.path.join(self.dir, "home")
            self.cwd = os.path.join(self.dir, "game")
            os.mkdir(self.home, 0o700)
            os.mkdir(self.cwd)
            self.pulse = PulseServer(self.dir, os.path.join(self.dir, "runtime"))
            if self.with_server:
                self.pulse.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        failed = bool(exc and exc[0] is not None)
        kill_group(self.game, "the game")
        if self.recorder:
            self.recorder.stop()
        if self.pulse:
            self.pulse.stop()
        if failed:
            for name in sorted(os.listdir(self.dir)):
                if name.endswith((".out", ".err")) or name.startswith("pulseaudio-"):
                    with open(os.path.join(self.dir, name), errors="replace") as f:
                        text = f.read().strip()
                    if text:
                        log(f"--- {name} ---\n{text[-3000:]}")
        return super().__exit__(*exc)

    def game_env(self):
        env = self.pulse.client_env(self.env, home=self.home)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", **self.extra_game_env)
        return env

    def record(self):
        """Starts a fresh recording of the null sink (after a server restart too) and waits for it to flow."""
        if self.recorder:
            self.recorder.stop()
        self.recordings += 1
        self.recorder = Recorder(self.pulse, os.path.join(self.dir, f"heard-{self.recordings}.raw"))
        self.recorder.wait_ready()
        return self.recorder

    def start_game(self):
        """Starts the game in self.cwd; returns its window, and sets started and shown (monotonic times)."""
        self.runs += 1
        self.out_path = os.path.join(self.dir, f"game-{self.runs}.out")
        self.err_path = os.path.join(self.dir, f"game-{self.runs}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.started = time.monotonic()
            self.game = spawn([self.game_path], self.game_env(), self.cwd, out, err)
        window = wait_for(lambda: self._alive() and self.find_window("Vorlane"), 20, "the window 'Vorlane'",
                          interval=0.01)
        self.shown = time.monotonic()
        return window

    def output(self):
        """What the game printed: (stdout, stderr)."""
        with open(self.out_path, errors="replace") as out, open(self.err_path, errors="replace") as err:
            return out.read(), err.read()

    def quit_game(self):
        """Fichier > Quitter by the keyboard; the game must end with 0."""
        self.menu_key("alt+f", "q")
        code = self.wait_exit()
        check(code == 0, f"Fichier > Quitter ended the game with exit code {code}")


class Player:
    """The moves both tests make on the main window, each checked on the screen."""

    def __init__(self, session, window):
        self.session = session
        self.window = window
        # The window manager may move the window after its first picture: the board is found
        # once it is in its place.
        centred = ((SCREEN_W - OUTER_W) // 2, (SCREEN_H - OUTER_H) // 2, OUTER_W, OUTER_H)
        if session.window_manager:
            wait_for(lambda: session.outer(window) == centred, 10, f"the main window to take its place {centred}")
        self.board = Board.when_painted(session, window)

    def relocate(self):
        """Finds the board again after the window moved (a new window manager frames it anew)."""
        self.board = Board(self.session, self.window, self.board.menu_height)

    def wait_shows(self, what, problems, timeout=5):
        last = []

        def fine():
            self.session._alive()
            last[:] = problems(self.session.shot())
            return not last

        try:
            wait_for(fine, timeout, what)
        except Failure:
            raise Failure(f"{what}:\n  " + "\n  ".join(last)) from None

    def press_card(self, start):
        """Presses a card in its middle and releases it where it is: a move of nothing, scored.

        Returns the moment (monotonic) just before the press: the cue cannot start earlier.
        """
        grab = self.board.card_centre(start)
        self.session._before_press(*grab)  # the wait that keeps two presses from making a double click
        pressed = time.monotonic()
        self.session.press(*grab)
        self.session.release()
        return pressed

    def drag(self, start, end, colour, what):
        """Drags a card and waits until it shows at its new place, its old one empty and the total changed.

        Returns the moment (monotonic) just before the press.
        """
        board = self.board
        before = board.total_pixels(self.session.shot())
        grab, target = board.card_centre(start), board.card_centre(end)
        self.session._before_press(*grab)
        pressed = time.monotonic()
        self.session.press(*grab)
        try:
            self.session.move_in_steps(grab, target)
        finally:
            self.session.release()

        def landed(shot):
            bad = board.card_mismatches(shot, end, colour, f"{what}: the card at board {end}")
            bad += [f"{what}: its start {start} still shows screen {p} as {shot.pixel(*p)}"
                    for p in board.face_samples(start) if shot.pixel(*p) != WHITE]
            if board.total_pixels(shot) == before:
                bad.append(f"{what}: the total did not change")
            return bad

        self.wait_shows(f"{what}: a drag from board {start} to {end}, scored", landed)
        return pressed

    def menu_answers(self, what):
        """Opens Fichier with Alt+F, sees its menu, closes it with Escape."""
        session = self.session
        before = session.game_windows()
        session.key("alt+f")
        popup = wait_for(lambda: session.game_windows() - before, 5, f"{what}: the menu Fichier on Alt+F")
        session.key("Escape")
        wait_for(lambda: not (session.game_windows() & popup), 5, f"{what}: the menu Fichier to close on Escape")

    def content_pixels(self, box):
        x, y, w, h = box
        return b"".join(self.session.shot().region(self.board.content_x + x, self.board.content_y + y, w, h))


def missing_sound_tools():
    return [tool for tool in SOUND_TOOLS if shutil.which(tool) is None]
