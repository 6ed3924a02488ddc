# test_damaged_picture.py: a game whose finished-shape picture is damaged stops at start-up,
# with exit code 1 and one line on standard error, before any window shows.
"""Runs the game under Xvfb with an X event watcher (xev) on the root window: every window that
is mapped on the screen shows there as a MapNotify. The game as shipped is run first under the
same watcher, which must see its window, so that a watcher that sees nothing cannot pass the test.
"""

import argparse
import os
import re
import subprocess
import time

from vorlane.processes import Failure, check, log, run, skip_without, spawn, stop, wait_for
from vorlane.xsession import Session, missing_tools

MARK = "_VORLANE_MARK"
# What the game prints when a window cannot be built, and what the decoder says of a cut scan.
EXPECTED = re.compile(r"lesvorlane: :/finished\.jpg: .+")


class MapWatcher:
    """xev on the root window. A property set on the root marks a point in its stream of events."""

    def __init__(self, session):
        self.session = session
        self.path = os.path.join(session.dir, "xev.log")

    def __enter__(self):
        self.xev = self.session.spawn(["xev", "-root", "-event", "substructure", "-event", "property"], "xev.log")
        self.mark()  # xev listens from here on
        return self

    def __exit__(self, *exc):
        stop(self.xev, "xev")
        return False

    def text(self):
        with open(self.path, errors="replace") as f:
            return f.read()

    def mark(self):
        """Sets a mark and waits until xev reports it: every event before it is then in the log.
        Set again until seen, as xev may not listen yet."""
        seen = self.text().count(f"({MARK})")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.session.x("xprop", "-root", "-f", MARK, "8s", "-set", MARK, "mark")
            try:
                wait_for(lambda: self.text().count(f"({MARK})") > seen, 0.5, "xev to report the mark")
                return self.text()
            except Failure:
                pass
        raise Failure("xev reported no mark set on the root window in 10 s")

    def maps_between(self, before, after):
        """The windows mapped on the screen between two marks."""
        return re.findall(r"^MapNotify event.*?\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)",
                          after[len(before):], re.M)


def run_game(session, path):
    """Runs a game to its end: exit code, standard error."""
    game = spawn([path], session.env, session.dir, err=subprocess.PIPE)
    try:
        _out, err = game.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        stop(game, "the game")
        raise Failure("the game with the damaged picture still runs 20 s later") from None
    return game.returncode, err.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("damaged", help="the game built with a damaged finished-shape picture")
    parser.add_argument("shipped", help="the game as shipped")
    args = parser.parse_args()
    skip_without(missing_tools(["xev"]))

    with Session(args.shipped) as session, MapWatcher(session) as watcher:
        # The watcher sees the shipped game's main window.
        before = watcher.mark()
        window = session.start_game()
        after = watcher.mark()
        check(watcher.maps_between(before, after), "xev saw no window mapped while the shipped game showed one")
        session.key("alt+f", "q")
        check(session.wait_exit() == 0, "the shipped game did not end with 0 on Fichier > Quitter")
        log(f"xev saw the shipped game's window {window:#x} mapped")

        before = watcher.mark()
        started = time.monotonic()
        code, err = run_game(session, args.damaged)
        after = watcher.mark()
        log(f"the game with the damaged picture ended with {code} after {time.monotonic() - started:.2f} s; "
            f"standard error: {err!r}")
        check(code == 1, f"the game with the damaged picture ended with exit code {code}, expected 1")
        lines = err.splitlines()
        check(len(lines) == 1 and err.endswith("\n") and EXPECTED.fullmatch(lines[0]),
              f"standard error is not the one line {EXPECTED.pattern!r}: {err!r}")
        mapped = watcher.maps_between(before, after)
        check(not mapped, f"the game with the damaged picture mapped windows {mapped}")
        windows = session.x("xwininfo", "-root", "-tree")
        check("Vorlane" not in windows, f"a window 'Vorlane' is left on the screen:\n{windows}")


if __name__ == "__main__":
    run(main)
