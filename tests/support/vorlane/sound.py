# sound.py: the game on a private PulseAudio server, its WAVs, and the moves and checks the listening tests make.
"""The game runs as a player's would: its own HOME, its working folder
holding the WAVs, and a PulseAudio (or PipeWire) server of the test's own reached through
XDG_RUNTIME_DIR (vorlane.soundserver: the server, the recording and how it is read).
"""

import os
import time

from vorlane.alsacard import SimulatedCard
from vorlane.cards import CARDS, WHITE
from vorlane.processes import check, log, stop, wait_for
from vorlane.soundserver import (RATE, PipeWireServer, PulseServer, Recorder, missing_pipewire_tools,  # noqa: F401
                                 missing_sound_tools, sox)
from vorlane.xsession import OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, Board, Session

# The test's own WAVs: a pitch for every part, so that the recording tells what was heard.
DING = 440
MELODY_A, MELODY_B = 880, 1320
PITCHES = (DING, MELODY_A, MELODY_B)
DING_SECONDS = 0.4
MELODY_A_SECONDS, MELODY_B_SECONDS = 1.0, 0.5
MELODY_SECONDS = MELODY_A_SECONDS + MELODY_B_SECONDS

# Card positions on the board used by both tests (board coordinates), from the card table.
PANEL2_START = CARDS["Panel2"][1]
PANEL5_START, PANEL5_SLOT = CARDS["Panel5"][1:]
ARRET_BUTTON = (256, 8, 177, 25)  # content x, y, w, h of "Arrêter la musique"
STOP_NOTICE = (448, 8, 159, 16)  # content x, y, w, h of "La musique va s'arrêter "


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
    """Xvfb, openbox if asked, a sound server of its own (PulseServer or PipeWireServer) and the
    game in a folder of its own; with card, a sound card for the game (vorlane.alsacard)."""

    def __init__(self, game, window_manager=True, server=True, server_class=PulseServer, card=False):
        super().__init__(game, window_manager)
        self.with_card = card
        self.card = None
        self.with_server = server
        self.server_class = server_class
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
            self.pulse = self.server_class(self.dir, os.path.join(self.dir, "runtime"))
            if self.with_card:
                self.card = SimulatedCard(self.dir)
            if self.with_server:
                self.pulse.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        failed = bool(exc and exc[0] is not None)
        stop(self.game, "the game")
        if self.recorder:
            self.recorder.stop()
        if self.pulse:
            self.pulse.stop()
        if failed:
            for name in sorted(os.listdir(self.dir)):
                if name.endswith((".out", ".err")) or (self.pulse and name.startswith(self.pulse.LOG_PREFIX)):
                    with open(os.path.join(self.dir, name), errors="replace") as f:
                        text = f.read().strip()
                    if text:
                        log(f"--- {name} ---\n{text[-3000:]}")
        return super().__exit__(*exc)

    def game_env(self):
        env = self.pulse.client_env(self.env, home=self.home)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", **self.extra_game_env)
        return self.card.env(env) if self.card else env

    def record(self):
        """Starts a fresh recording of the null sink (after a server restart too) and waits for it to flow."""
        if self.recorder:
            self.recorder.stop()
        self.recordings += 1
        self.recorder = Recorder(self.pulse, os.path.join(self.dir, f"heard-{self.recordings}.raw"), PITCHES)
        self.recorder.wait_ready()
        return self.recorder

    def start_game(self):
        """Starts the game in self.cwd; returns its window, and sets started and shown (monotonic times)."""
        self.runs += 1
        self.out_path = os.path.join(self.dir, f"game-{self.runs}.out")
        self.err_path = os.path.join(self.dir, f"game-{self.runs}.err")
        with open(self.err_path, "wb") as err:
            return super().start_game(cwd=self.cwd, env=self.game_env(), log_name=f"game-{self.runs}.out", err=err,
                                      interval=0.01)

    def output(self):
        """What the game printed: (stdout, stderr)."""
        with open(self.out_path, errors="replace") as out, open(self.err_path, errors="replace") as err:
            return out.read(), err.read()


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

    def press_card(self, start):
        """Presses a card in its middle and releases it where it is: a move of nothing, scored.

        Returns the moment (monotonic) just before the press: the cue cannot start earlier.
        """
        grab = self.board.card_centre(start)
        self.session.before_press(*grab)  # the wait that keeps two presses from making a double click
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
        self.session.before_press(*grab)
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

        self.session.wait_shows(f"{what}: a drag from board {start} to {end}, scored", landed)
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



# Durations read from the recording are good to a 20 ms window either side.
TOLERANCE = 0.05


def near(value, expected, tolerance=TOLERANCE):
    return abs(value - expected) <= tolerance


def heard_after(recorder, when, seconds):
    """The sounds of the `seconds` of recording after the test's moment `when`, once recorded."""
    start = recorder.at(when)
    recorder.wait_until(start + seconds)
    return recorder.sounds(start, start + seconds)


def expect_melody(recorder, pressed, what):
    """The whole melody, heard once, starting after the press."""
    sounds = heard_after(recorder, pressed, MELODY_SECONDS + 1.0)
    check(len(sounds) == 1, f"{what}: expected the melody once, heard {sounds}")
    parts = sounds[0].parts
    check(sounds[0].pitches() == [MELODY_A, MELODY_B]
          and near(parts[0].seconds, MELODY_A_SECONDS) and near(parts[1].seconds, MELODY_B_SECONDS),
          f"{what}: expected {MELODY_A} Hz for {MELODY_A_SECONDS} s then {MELODY_B} Hz for {MELODY_B_SECONDS} s, "
          f"heard {sounds}")
    log(f"{what}: {sounds[0]}")
    return sounds[0]


def output_is_empty(session, what):
    out, err = session.output()
    check(not out and not err, f"{what}: the game printed\n--- stdout ---\n{out}\n--- stderr ---\n{err}")
