# test_menu_keys.py: Alt+F opens the Fichier menu, and keeps it open, while a screen reader listens.
"""A listener for focus, window activation and state changes on the accessibility bus makes the game
hand every key event to that bus before it handles it. Alt+F must still open "Fichier" every time:
on the first press after start, and on every press after Escape closed the menu.
"""

import argparse
import faulthandler
import os
import subprocess
import sys
import time

from vorlane.a11y import Reader, join_bus, screen_reader_modules
from vorlane.processes import check, log, run, wait_for
from vorlane.xsession import Board, Session

EVENTS = ["focus:", "window:activate", "object:state-changed"]
ITEMS = ["Redémarrer", "Voir la forme terminée", "Quitter"]
FAILED_PRESSES = "failed presses: "
LOOK_AFTER = 0.5  # seconds from the key to the screenshot


class Listener:
    """A screen reader's share of the bus: it registers for the events and takes them as they come."""

    def __init__(self, pyatspi, glib):
        self.pyatspi = pyatspi
        self.context = glib.MainContext.default()
        self.count = 0
        pyatspi.Registry.registerEventListener(self._heard, *EVENTS)

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self._heard, *EVENTS)

    def _heard(self, _event):
        self.count += 1

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            left = end - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(left, 0.01))


def pixels(shot, box):
    return [tuple(row[i:i + 3]) for row in shot.region(*box) for i in range(0, len(row), 3)]


def fichier_on_screen(session, board, before):
    """Why the screen does not show the Fichier menu, or None when it does."""
    popups = [w for w in session.game_windows() - {board.window} if session.info(w)["mapped"] == "IsViewable"]
    if len(popups) != 1:
        return f"{len(popups)} menu windows are mapped"
    g = session.info(popups[0])
    # "Fichier" is the bar's first title: its menu hangs from the bar's left end. On a loaded
    # machine it was seen 20 px higher, over the bar, while the window's first placement was
    # still settling; what is checked here is that the menu is open, not where it hangs.
    main = session.info(board.window)
    bar_x, bar_bottom = main["x"], main["y"] + board.content_y - board.client_y
    if abs(g["x"] - bar_x) > 8 or not -(bar_bottom - main["y"]) <= g["y"] - bar_bottom <= 8:
        return f"a menu opened at {g['x']}, {g['y']}, not at Fichier ({bar_x}, {main['y']} to {bar_bottom})"
    if g["y"] < bar_bottom:
        log(f"the menu opened at {g['x']}, {g['y']}, over the bar whose bottom is at {bar_bottom}")
    box = (g["x"], g["y"], g["w"], g["h"])
    shot = session.shot()
    area, under = pixels(shot, box), pixels(before, box)
    changed = sum(a != b for a, b in zip(area, under)) / len(area)
    # The three items in dark text, where the white board and the labels were.
    dark = sum(max(p) < 128 for p in area) / len(area)
    if changed < 0.2 or dark < 0.01:
        if folder := os.environ.get("VORLANE_SCREENSHOT_DIR"):
            os.makedirs(folder, exist_ok=True)
            shot.save_png(os.path.join(folder, "menu-not-open.png"), box)
        return f"the menu's place {g['w']} x {g['h']} at {g['x']}, {g['y']} shows {changed:.0%} changed, {dark:.1%} dark"
    return None


def one_round(session, pyatspi, glib, presses, keep_going):
    """A fresh start, then Alt+F `presses` times, each after Escape closed the menu. Returns the failures."""
    window = session.start_game()
    board = Board.when_painted(session, window)
    reader = Reader(pyatspi, glib, board)
    listener = Listener(pyatspi, glib)
    # The game learns of the listener before it answers a call made after it.
    reader.extents(reader.frame)
    wait_for(lambda: session.x("xdotool", "getactivewindow", strict=False).strip() == str(window), 5,
             "the main window to be active")
    # The game mends its first placement when the window manager's frame comes, which on a loaded
    # machine can be after the board was found: the presses wait until the window stays put.
    session.wait_settled(window)
    listener.pump(0.3)
    bar = session.shot()
    failures = []
    for press in range(1, presses + 1):
        session.key("alt+f")
        listener.pump(LOOK_AFTER)
        why = fichier_on_screen(session, board, bar)
        if why:
            failures.append(press)
            log(f"press {press}: Alt+F did not leave Fichier open: {why}")
            if not keep_going:
                break
        if press == 1:
            names = [item.name.replace("&", "") for item in
                     (reader.menu_item(text) for text in ITEMS) if item.getState().contains(pyatspi.STATE_SHOWING)]
            check(names == ITEMS or why, f"the menu on screen shows {names}, expected {ITEMS}")
        session.key("Escape")
        listener.pump(0.05)
        wait_for(lambda: not (session.game_windows() - {window}), 5, "Escape to close the menu")
        listener.pump(0.1)
    log(f"{listener.count} accessibility events heard during {presses} presses")
    if not failures:
        # A late Alt press must not close the menu, but Alt pressed while it shows still does.
        session.key("alt+f")
        wait_for(lambda: session.game_windows() - {window}, 5, "Alt+F to open Fichier")
        listener.pump(0.3)
        session.key("alt")
        wait_for(lambda: not (session.game_windows() - {window}), 5, "Alt, pressed alone, to close Fichier")
        session.key("Escape")
    listener.close()
    session.key("alt+f", "q")
    check(session.wait_exit() == 0, "Fichier > Quitter by keys ended the game with another exit code")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    # Unfixed, 9 of 26 starts lost the menu, each on its first press and never on a later one (of 120):
    # ten starts with two presses each (the second after Escape) catch it 98 times in 100.
    parser.add_argument("--rounds", type=int, default=10, help="fresh starts")
    parser.add_argument("--presses", type=int, default=2, help="Alt+F presses after each start")
    parser.add_argument("--count", action="store_true", help="go on after a failure and report how many")
    parser.add_argument("--stuck-after", type=float, help="seconds after which a start shows where it waits, and ends")
    args = parser.parse_args()
    if args.stuck_after:
        faulthandler.dump_traceback_later(args.stuck_after, exit=True)
    pyatspi, GLib = screen_reader_modules()

    if args.rounds > 1:
        return many_rounds(args)
    with Session(args.game, window_manager=True) as session:
        join_bus(session)
        failures = one_round(session, pyatspi, GLib, args.presses, args.count)
    log(f"{FAILED_PRESSES}{failures}")
    check(not failures, f"Alt+F closed the Fichier menu again at once: presses {failures} of {args.presses}")


def many_rounds(args):
    """Fresh starts, each in a process of its own: a process keeps the first accessibility bus it met."""
    failed = {}
    for number in range(1, args.rounds + 1):
        child = subprocess.run([sys.executable, "-B", __file__, args.game, "--presses", str(args.presses), "--rounds", "1",
                                "--stuck-after", "100"] + (["--count"] if args.count else []),
                               capture_output=True, text=True, timeout=120)
        found = [line.split(FAILED_PRESSES, 1)[1] for line in child.stdout.splitlines() if FAILED_PRESSES in line]
        check(found, f"start {number} ended with {child.returncode} before counting:\n{child.stdout}{child.stderr}")
        if found[0] != "[]":
            failed[number] = found[0]
            print(f"start {number}:\n{child.stdout}", end="", flush=True)
            if not args.count:
                break
    log(f"starts with a failed press: {len(failed)} of {args.rounds}; failed presses by start: {failed}")
    check(not failed, f"Alt+F closed the Fichier menu again at once: presses by start {failed}")


if __name__ == "__main__":
    run(main)
