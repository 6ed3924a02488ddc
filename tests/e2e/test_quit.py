# test_quit.py: Fichier > Quitter while a card is held ends the game at once: the card's press
# handler does not resume, so the held card is never scored, no melody plays and no box opens.
"""Eleven cards are dragged onto their slots; the twelfth is pressed, carried onto its slot and
held there (the button stays down), so that a resumed press handler would score it, reach 24,
start the melody and open "Gagné". Then Alt+F, Q. Watched from outside the game: the exit code,
every opening of a file in the game's folder (inotify), every top-level window the X server
creates (xev on the root) and what the sound server plays (its null sink's monitor).
"""

import argparse
import ctypes
import os
import re
import struct
import time

from vorlane.cards import CARDS, WHITE, solving_moves
from vorlane.processes import check, log, run, skip_without, stop, wait_for
from vorlane.sound import (MELODY_SECONDS, Player, SoundSession, heard_after, missing_sound_tools,
                           output_is_empty, write_wavs)
from vorlane.xsession import missing_tools

IN_OPEN = 0x20
QUIET = 1.5  # seconds of recording after the key that must stay silent


class Openings:
    """The files opened in a folder from now on, by name (inotify's IN_OPEN)."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.fd >= 0, f"inotify_init1 failed: {os.strerror(ctypes.get_errno())}")
        check(self.libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN) >= 0,
              f"inotify_add_watch on {folder} failed: {os.strerror(ctypes.get_errno())}")

    def names(self):
        data = b""
        while True:
            try:
                part = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            if not part:
                break
            data += part
        names, at = [], 0
        while at < len(data):
            _wd, _mask, _cookie, length = struct.unpack_from("iIII", data, at)
            names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
            at += 16 + length
        return names

    def close(self):
        os.close(self.fd)


class NewWindows:
    """xev on the root window: every window made on it (clients, and frames with a window
    manager) and destroyed there, from now on."""

    def __init__(self, session):
        self.path = os.path.join(session.dir, "xev.log")
        self.process = session.spawn(["xev", "-root", "-event", "substructure", "-event", "property"], "xev.log")
        # xev prints nothing until an event comes: a property the test sets shows that it listens.
        wait_for(lambda: self._probe(session), 10, "xev to listen on the root window", interval=0.2)

    def _probe(self, session):
        session.x("xprop", "-root", "-f", "_VORLANE_PROBE", "8s", "-set", "_VORLANE_PROBE", "1")
        return "_VORLANE_PROBE" in "".join(self.events())

    def events(self):
        """The events seen so far, one text each (xev parts them by a blank line)."""
        with open(self.path, errors="replace") as f:
            return [e for e in f.read().split("\n\n") if e.strip()]

    def created(self, since):
        """(window, override-redirect, the event) of every window made after the first `since` events."""
        found = []
        for event in self.events()[since:]:
            if m := re.search(r"CreateNotify event.*?parent 0x[0-9a-f]+, window (0x[0-9a-f]+),.*?override (YES|NO)",
                              event, re.S):
                found.append((m.group(1), m.group(2) == "YES", " ".join(event.split())))
        return found

    def destroyed(self, window):
        return any(re.search(rf"DestroyNotify event.*window 0x0*{window:x}\b", e, re.S) for e in self.events())

    def stop(self):
        stop(self.process, "xev")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    skip_without(missing_tools(["openbox", "xev"]) + missing_sound_tools())

    with SoundSession(args.game) as session:
        write_wavs(session.cwd)
        recorder = session.record()
        window = session.start_game()
        player = Player(session, window)
        board = player.board

        *placed, (last, _slot, _button) = solving_moves()
        where = {name: start for name, (_colour, start, _slot) in CARDS.items()}
        pressed = None
        for name, target, _button in placed:
            pressed = player.drag(where[name], target, CARDS[name][0], name)
            where[name] = target
        slots = [name for name, (_c, _s, slot) in CARDS.items() if where[name] == slot]
        check(len(slots) == 11, f"expected eleven cards on their slots, found {len(slots)}: {slots}")
        # The last drop's melody is let to end, so that whatever plays after the key is new.
        span = MELODY_SECONDS + 1.0
        sounds = heard_after(recorder, pressed, span)
        check(sounds and sounds[-1].end < recorder.at(pressed) + span - 0.3,
              f"the melody of the last drop ({placed[-1][0]}) had not ended {span} s after it: {sounds}")

        colour, _start, slot = CARDS[last]
        parking = where[last]
        check(parking != slot, f"{last} should wait away from its slot, lies at {parking}")
        frame = session.frame(window)
        openings = Openings(session.cwd)
        windows = NewWindows(session)
        try:
            grab = board.card_centre(parking)
            session.press(*grab)
            session.move_in_steps(grab, board.card_centre(slot))
            session.wait_shows(f"{last} held on its slot {slot}", lambda shot: board.card_mismatches(
                shot, slot, colour, f"{last} held on its slot") + [
                f"its place {parking} still shows {shot.pixel(*p)}"
                for p in board.face_samples(parking) if shot.pixel(*p) != WHITE])
            log(f"eleven cards on their slots, {last} held on its slot {slot}")
            before_key = len(windows.events())
            key = time.monotonic()
            session.menu_key("alt+f", "q")
            code = session.wait_exit()
            ended = time.monotonic()
        finally:
            session.release()
        problems = []
        try:
            if code != 0:
                problems.append(f"Fichier > Quitter with {last} held ended the game with exit code {code}")
            # The frame goes when the window manager has seen the game's last request.
            wait_for(lambda: windows.destroyed(frame), 10, f"the main window's frame {frame:#x} to be destroyed")
            opened = openings.names()
            if "melodie.wav" in opened:
                problems.append(f"melodie.wav was opened after {last} was pressed: {opened}")
            # The toolkit's own end makes a 1 x 1 window that never maps (its clipboard's), after
            # Quit as after closing the main window; a box, or a frame for one, has a size.
            made = [event for _w, override, event in windows.created(before_key)
                    if not override and "width 1, height 1 " not in event]
            if made:
                problems.append(f"windows were made after Alt+F, Q (the win box, its frame): {made}")
        finally:
            windows.stop()
            openings.close()
        sounds = heard_after(recorder, key, QUIET)
        if sounds:
            problems.append(f"sound after Alt+F, Q (the melody is {MELODY_SECONDS} s): {sounds}")
        check(not problems, "\n  ".join(["Quit with a card held:", *problems]))
        log(f"exit code 0 {ended - key:.3f} s after the key; no file opened, no window made, "
            f"silent for {QUIET} s after it")
        output_is_empty(session, "Quit with a card held")


if __name__ == "__main__":
    run(main)
