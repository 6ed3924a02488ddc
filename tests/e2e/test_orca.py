# test_orca.py: what Debian's screen reader, Orca 43, says of the game, heard in its speech server's log.
"""Orca in French, with speech-dispatcher, beside the game under Xvfb and openbox. The game's
accessibility comes on as on a desktop: Orca turns it on for the session. Each behaviour is checked
on what Orca said, and a failure is noted and the next behaviour tried, so one run tells them all:
- after every drop, the new total, once, with the focus left on the button; a drop wholly under a
  white corner says so before it, and the card no longer shows in the accessible tree;
- the stop notice as it appears, and nothing of it when restart hides it;
- the About window's texts as it opens (by its access key, Alt+A), Return closing it, and the
  main window's button focused again after it;
- the finished shape in words as its window opens, once;
- "Gagné" as the win box opens after the solving drags;
- not one line from the game on its standard output or error, under keys that Orca takes.
"""

import argparse
import os
import re

from vorlane.a11y import CARD_NAMES, Reader, descendants, join_bus, screen_reader_modules
from vorlane.cards import CARDS, solving_moves
from vorlane.orca import Orca, major_version, missing_tools
from vorlane.processes import Failure, check, log, run, skip_without, wait_for
from vorlane.xsession import Board, Session

HEARD_WITHIN = 10  # seconds for Orca to speak after an action, on a loaded machine
TOTAL = "Total actuel : {}"
HIDDEN = "Carte cachée."
HIDDEN_AT = (100, 100)  # a board point wholly inside the upper-left white corner
NOTICE = "La musique va s'arrêter"
BUTTON = "Arrêter la musique bouton"
MAIN = "Vorlane cadre"
# Coming back to it, Orca 48 on a loaded machine may say the main window by its name alone, after
# saying again the window that closed: its role is heard at the start.
BACK = "Vorlane"
# The About window's texts, as its description writes them (blanks run together, as spoken).
ABOUT = ["A propos.", "Tornafel", "Freeware", "Version 1.00", "Un petit jeu de cartes en croix.",
         "mailto:vorlane@example.org"]
# Written out here, not made from the card table: only an independent copy tells a wrong sentence.
SHAPE = ("La croix terminée. La colonne rouge traverse la fleur, de haut en bas : 2, 1, la fleur, 3, 4. "
         "À gauche de la fleur, la rangée bleue : 4, 3, 2, 1 vers la fleur. "
         "À droite de la fleur, la rangée marron : 1, 2, 3, 4 vers l'extérieur.")
# Flat review: the line above, the current line, the line below, the next word, the current line.
REVIEW_KEYS = ["KP_7", "KP_8", "KP_9", "KP_6", "KP_8", "KP_7", "KP_9", "KP_8"]


class Listening:
    """Actions and what Orca said after each; what went wrong is noted, and the next one tried."""

    def __init__(self, orca):
        self.orca = orca
        self.problems = []

    def mark(self):
        return len(self.orca.said())

    def expect(self, since, wanted, what):
        """The messages since the mark once all of wanted were said; notes a problem after the bound."""
        heard = self.orca.wait_said(since, wanted, HEARD_WITHIN)
        if heard is None:
            heard = self.orca.said()[since:]
            self.problems.append(f"{what}: expected {wanted} within {HEARD_WITHIN} s, Orca said {heard}")
            return None
        log(f"{what}: Orca said {heard}")
        return heard

    def count(self, since, until, text):
        return sum(text in message for message in self.orca.said()[since:until])


def drops(board, listening):
    """Two drops of Panel2 along its row: the second leaves the total as it was, and is told all the same."""
    start = CARDS["Panel2"][1]
    marks = []
    for step in (1, 2):
        marks.append(listening.mark())
        board.drag_card("Panel2", (start[0] + 5 * (step - 1), start[1]), (start[0] + 5 * step, start[1]))
        listening.expect(marks[-1], [TOTAL.format(1)], f"drop {step} of Panel2 (total 1)")
    return start, marks


def win(session, board):
    """From the start, after a restart: the solving drags, each waited for on the total; the last opens the box."""
    session.menu_key("alt+f", "r")
    where = {name: start for name, (_colour, start, _slot) in CARDS.items()}
    for name, target, button in solving_moves():
        before = board.total_pixels(session.shot())
        board.drag_card(name, where[name], target, button=button)
        where[name] = target
        wait_for(lambda: board.total_pixels(session.shot()) != before, 5, f"the total to change after {name}")
    wait_for(lambda: session.find_window("lesvorlane"), 5, "the win box 'lesvorlane'")


def windows_named(reader, title):
    """The windows of that title on the screen."""
    return [w for w in reader.app
            if w is not None and w.name == title and w.getState().contains(reader.pyatspi.STATE_SHOWING)]


def button_of(reader, title):
    windows = wait_for(lambda: windows_named(reader, title), 5, f"the window {title!r}")
    return next(a for a in descendants(windows[0]) if a.getRole() == reader.pyatspi.ROLE_PUSH_BUTTON)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    pyatspi, GLib = screen_reader_modules()
    skip_without(missing_tools())
    orca_major = major_version()

    with Session(args.game, window_manager=True) as session:
        join_bus(session, turn_on=False)
        orca = Orca(session)
        try:
            orca.start()
            log(f"Orca started: {orca.said()}")
            listening = Listening(orca)
            since = listening.mark()
            window = session.start_game()
            board = Board.when_painted(session, window)
            reader = Reader(pyatspi, GLib, board)
            check(listening.expect(since, [MAIN, BUTTON], "the game's start") is not None,
                  f"Orca did not present the main window and its button:\n{orca.output()}")

            start, marks = drops(board, listening)

            # The button keeps the focus: Space presses it.
            marks.append(listening.mark())
            session.key("space")
            listening.expect(marks[-1], [NOTICE], "the stop notice as Space shows it")

            marks.append(listening.mark())
            session.menu_key("alt+f", "r")
            # The key that picks the item reaches the menu once Orca has answered it.
            wait_for(lambda: not (session.game_windows() - {window}), 10, "Fichier to close on R")
            wait_for(lambda: reader.names_at(start) == [CARD_NAMES["Panel2"]], 10, "Panel2 back at its start")
            board.drag_card("Panel2", start, (start[0] + 5, start[1]))
            listening.expect(marks[-1], [TOTAL.format(1)], "the drop after the restart (total 1)")
            marks.append(listening.mark())

            # What each stretch between two marks holds: the drops one total each, the stop notice
            # once, the restart nothing of the notice it hid.
            spans = [("drop 1", TOTAL.format(1), 1), ("drop 2", TOTAL.format(1), 1), ("Space", NOTICE, 1),
                     ("the restart and the drop after it", NOTICE, 0)]
            for (what, text, times), since, until in zip(spans, marks, marks[1:]):
                found = listening.count(since, until, text)
                if found != times:
                    listening.problems.append(f"{what}: {text!r} said {found} times, expected {times}: "
                                              f"{orca.said()[since:until]}")
            # The focus stayed on the button: Orca would have presented it again had it moved.
            moved = listening.count(marks[0], marks[3], BUTTON)
            if moved:
                listening.problems.append(f"the drops and Space moved the focus: {BUTTON!r} said {moved} times")

            # Dropped wholly under the upper-left white corner, Panel2 is gone for the ear too: the drop
            # says so before the total, and the accessible tree no longer shows it.
            since = listening.mark()
            board.drag_card("Panel2", (start[0] + 5, start[1]), HIDDEN_AT)
            listening.expect(since, [HIDDEN + " " + TOTAL.format(0)], "the drop under a white corner")
            hidden = [a for a in descendants(reader.frame) if a.name.startswith(CARD_NAMES["Panel2"] + ",")]
            if len(hidden) != 1 or hidden[0].getState().contains(reader.pyatspi.STATE_SHOWING):
                listening.problems.append(f"Panel2 under the white corner: {len(hidden)} found, showing "
                                          f"{[a.getState().contains(reader.pyatspi.STATE_SHOWING) for a in hidden]}")

            # The menus by their keys, as a player who cannot see them opens them.
            since = listening.mark()
            session.menu_key("alt+f", "v")
            if listening.expect(since, ["Gagne", SHAPE], "the finished shape as its window opens"):
                # The main window's focus, back for a moment as the menu closes, made Orca 48 present
                # the window a second time.
                if (times := sum(m.count(SHAPE) for m in orca.said()[since:])) != 1:
                    listening.problems.append(f"the finished shape was said {times} times as its window opened: "
                                              f"{orca.said()[since:]}")
                # Orca 48, when it takes the key after the window has the focus (a loaded machine), presents
                # the window at the key and then takes the button's focus for nothing new.
                if orca.wait_said(since, ["Quitter bouton"], HEARD_WITHIN) is None:
                    said = orca.said()[since:]
                    if orca_major >= 48 and "v" in said and any(SHAPE in m for m in said[:said.index("v")]):
                        log(f"Orca {orca_major} presented the finished shape at the key, and not its button: {said}")
                    else:
                        listening.problems.append(f"the finished shape's button was not said: {orca.said()[since:]}")
            since = listening.mark()
            session.key("Return")
            listening.expect(since, [BACK], "the main window back after Quitter")

            since = listening.mark()
            session.key("alt+a")
            listening.expect(since, ABOUT, "the About window as it opens")
            # Its button has the focus, Return presses it, and the main window's focus is back on
            # its own button, not on the menu bar that Alt+A went through: Space shows the notice.
            since = listening.mark()
            session.key("Return")
            try:
                wait_for(lambda: not windows_named(reader, "A propos."), HEARD_WITHIN, "Return to close About")
            except Failure as failure:
                listening.problems.append(str(failure))
                reader.press(button_of(reader, "A propos."))
                wait_for(lambda: not windows_named(reader, "A propos."), 5, "the About window to close on OK")
            listening.expect(since, [BACK, BUTTON], "the main window back after About, its button focused")
            since = listening.mark()
            session.key("space")
            listening.expect(since, [NOTICE], "the stop notice as Space shows it after About")

            since = listening.mark()
            win(session, board)
            listening.expect(since, ["Gagné", "OK bouton"], "the win box as it opens")
            session.key("Return")
            wait_for(lambda: session.find_window("lesvorlane") is None, 5, "the win box to close on Return")

            for key in REVIEW_KEYS:
                since = listening.mark()
                session.key(key)
                # Anything at all: the key was taken and answered.
                listening.expect(since, [""], f"flat review key {key}")
            reader.press_quit()
            check(session.wait_exit() == 0, "Fichier > Quitter ended the game with another exit code")
        finally:
            orca.stop()

        with open(os.path.join(session.dir, "game.log"), errors="replace") as f:
            printed = f.read()
        if printed:
            errors = len(re.findall("keyEventError", printed))
            listening.problems.append(f"the game printed {len(printed.splitlines())} lines, {errors} of them "
                                      f"keyEventError:\n{printed}")
        else:
            log("the game printed nothing")
    check(not listening.problems, "Orca did not hear the game as it should:\n  " + "\n  ".join(listening.problems))


if __name__ == "__main__":
    run(main)
