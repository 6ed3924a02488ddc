# test_listening_player.py: a player who only listens to Orca and only uses the mouse solves the puzzle.
"""Orca 43 in French with mouse review on, beside the game under Xvfb and openbox. The player is the
class below: it reads nothing but what Orca said (its speech server's log) and does nothing but move
the pointer, press and release (xdotool). No pixel, no accessible tree, no card table.

What it knows is what a player who read the rules knows: the game opens centred on the screen, the
cross has four places on each side of the flower and two above and below, and the cards lie on the
cross or one place beyond its column. Everything else it hears: where the flower is, how large a
place is, which card lies where, and which card an empty place wants.

Orca says nothing when the pointer moves within the object it last presented, so silence cannot
tell "the same object" from "not yet spoken". Every look at a point therefore starts from a small
window of another program (a GTK label, "Repère"): coming back to the game, Orca always presents
its frame and then the object under the pointer, so every look ends on words.
"""

import argparse
import os
import re

from vorlane.a11y import Reader, descendants, join_bus, screen_reader_modules
from vorlane.orca import Orca, missing_tools
from vorlane.processes import Failure, check, log, run, skip_without, wait_for
from vorlane.xsession import SCREEN_H, SCREEN_W, Session

HEARD_WITHIN = 10  # seconds for Orca to speak after a move, on a loaded machine
REFERENCE = "Repère"
REFERENCE_AT = (60, 40)  # screen point inside the reference window
REFERENCE_WINDOW = f"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="{REFERENCE}")
window.add(Gtk.Label(label="{REFERENCE}"))
window.set_default_size(120, 80)
window.move(0, 0)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""
FLOWER = "la fleur, centre de la croix"
CARD = re.compile(r"^Carte (\w+) (\d), (.*), (à sa place|à moitié à sa place|pas à sa place)\.?$")
PLACE = re.compile(r"^Place de la carte (\w+) (\d), (.*?)\.?$")
WHERE = re.compile(r"(?:(\w+) cases? (au-dessus|au-dessous))?(?: et )?(?:(\w+)(?: cases?)? (à gauche|à droite))? de la fleur")
COUNTS = {"une": 1, "deux": 2, "trois": 3, "quatre": 4, "cinq": 5, "six": 6, "sept": 7, "huit": 8}
# The cross as the rules tell it, in places from the flower, and one beyond the column's arms.
CELLS = [(i, 0) for i in range(-4, 5) if i] + [(0, j) for j in range(-3, 4) if j]
MAX_MOVES = 40


def offset(where):
    """Places from the flower (right, down) that words such as "deux cases au-dessus et une à gauche de la
    fleur" tell; None for words that tell none."""
    if where.startswith("sur la fleur"):
        return 0, 0
    m = WHERE.search(where)
    if not m or not (m.group(2) or m.group(4)):
        return None
    down = COUNTS[m.group(1)] * (-1 if m.group(2) == "au-dessus" else 1) if m.group(2) else 0
    right = COUNTS[m.group(3)] * (-1 if m.group(4) == "à gauche" else 1) if m.group(4) else 0
    return right, down


class ListeningPlayer:
    """Hears through `said()` (Orca's messages so far) and acts through `xdo(...)` (xdotool) alone."""

    def __init__(self, said, xdo):
        self.said = said
        self.xdo = xdo
        self.moves = 0
        self.looks = 0
        self.flower = None  # screen centre of the flower
        self.pitch = None  # pixels from one place to the next

    # --- hearing ----------------------------------------------------------------------------

    def _move_and_hear(self, point, wanted, what):
        since = len(self.said())
        self.xdo("mousemove", *point)
        heard = wait_for(lambda: next((m for m in self.said()[since:] if wanted(m)), None), HEARD_WITHIN, what)
        return heard.rstrip(".")

    def look(self, point):
        """What Orca says of the game at a screen point."""
        self.looks += 1
        self._move_and_hear(REFERENCE_AT, lambda m: REFERENCE in m, "Orca to present the reference window")
        return self._move_and_hear(point, lambda m: m.strip(".") not in ("", "Vorlane") and REFERENCE not in m,
                                   f"Orca to say what lies at {point}")

    def is_flower(self, point):
        return self.look(point) == FLOWER

    # --- finding the flower and the places --------------------------------------------------

    def find_flower(self, start):
        """From the screen's centre, walks towards the flower as the words point, then finds its edges."""
        point = start
        for _ in range(40):
            words = self.look(point)
            if words == FLOWER:
                break
            found = CARD.match(words) or PLACE.match(words)
            where = offset(found.group(3)) if found else None
            check(where is not None, f"at {point} Orca said {words!r}, which tells no way to the flower")
            point = (point[0] - 16 * (where[0] > 0) + 16 * (where[0] < 0),
                     point[1] - 16 * (where[1] > 0) + 16 * (where[1] < 0))
        else:
            raise Failure("the flower was not found in 40 steps")

        def edge(inside, outside):
            # The last point from `inside` towards `outside` that is still the flower.
            while abs(outside[0] - inside[0]) + abs(outside[1] - inside[1]) > 1:
                middle = ((inside[0] + outside[0]) // 2, (inside[1] + outside[1]) // 2)
                if self.is_flower(middle):
                    inside = middle
                else:
                    outside = middle
            return inside

        left = edge(point, (point[0] - 200, point[1]))[0]
        right = edge(point, (point[0] + 200, point[1]))[0]
        top = edge(point, (point[0], point[1] - 200))[1]
        bottom = edge(point, (point[0], point[1] + 200))[1]
        self.flower = ((left + right) // 2, (top + bottom) // 2)
        # Where one thing ends and the next begins is heard a pixel either way, so the size of a
        # place is measured over three: from the flower's left edge to the edge between the things
        # three and four places to its left, whatever lies there.
        rough = right - left
        far = (self.flower[0] - 3 * rough, self.flower[1])
        near_words = self.look(far)
        beyond = (far[0] - rough, far[1])
        check(self.look(beyond) != near_words, f"the same words three and four places left of the flower: {near_words!r}")
        inside, outside = far, beyond
        while outside[0] - inside[0] < -1:
            middle = ((inside[0] + outside[0]) // 2, far[1])
            if self.look(middle) == near_words:
                inside = middle
            else:
                outside = middle
        self.pitch = round((left - inside[0]) / 3)
        log(f"the flower: {right - left + 1} x {bottom - top + 1} pixels heard around {self.flower}, "
            f"a place {self.pitch} pixels, found in {self.looks} looks")

    def cell(self, place):
        return self.flower[0] + place[0] * self.pitch, self.flower[1] + place[1] * self.pitch

    # --- playing ----------------------------------------------------------------------------

    def drag(self, source, target):
        """Picks up the card at one place and drops it on another; returns what the drop said."""
        start, end = self.cell(source), self.cell(target)
        since = len(self.said())
        self.xdo("mousemove", *start, "sleep", 0.05, "mousedown", 1)
        steps = []
        for k in range(1, 7):
            steps += ["mousemove", start[0] + (end[0] - start[0]) * k // 6, start[1] + (end[1] - start[1]) * k // 6,
                      "sleep", 0.03]
        self.xdo(*steps, "mouseup", 1)
        self.moves += 1
        total = wait_for(lambda: next((m for m in self.said()[since:] if "Total actuel" in m), None), HEARD_WITHIN,
                         f"the total after move {self.moves}")
        log(f"move {self.moves}: {source} to {target}: {total}")
        return since, total

    def solve(self):
        board = {place: self.look(self.cell(place)) for place in CELLS}
        log("heard at start: " + "; ".join(f"{p}: {w}" for p, w in board.items()))
        while True:
            check(self.moves < MAX_MOVES, f"not solved in {MAX_MOVES} moves")
            cards = {}
            for place, words in board.items():
                if m := CARD.match(words):
                    cards[(m.group(1), m.group(2))] = (place, m.group(4))
            wanting = [(place, (m.group(1), m.group(2))) for place, words in board.items() if (m := PLACE.match(words))]
            move = next(((cards[card][0], place) for place, card in wanting if card in cards), None)
            if move is None:
                # Every empty place wants a card that lies on another's place: one of those goes aside.
                aside = next((p for p, w in board.items() if w.startswith("Hors de la croix")), None)
                lying = next((p for (p, state) in cards.values() if state != "à sa place"), None)
                check(aside and lying, f"no move found: {board}")
                move = (lying, aside)
            log(f"move {self.moves + 1}: " + "; ".join(f"{p}: {w}" for p, w in board.items()))
            since, total = self.drag(*move)
            # At 24 the win box opens over the board: the player listens for it and stops.
            if total.rstrip(".").endswith(" 24"):
                wait_for(lambda: any("Gagné" in m for m in self.said()[since:]), HEARD_WITHIN, "Orca to say \"Gagné\"")
                return
            for place in move:
                board[place] = self.look(self.cell(place))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    pyatspi, GLib = screen_reader_modules()
    skip_without(missing_tools())

    with Session(args.game, window_manager=True) as session:
        join_bus(session, turn_on=False)
        orca = Orca(session)
        try:
            orca.start(mouse_review=True)
            session.spawn(["/usr/bin/python3", "-c", REFERENCE_WINDOW], "reference.log")
            # Starting GTK takes its time on a loaded machine; Orca's bound counts from the showing.
            wait_for(lambda: session.x("xdotool", "search", "--onlyvisible", "--name", f"^{REFERENCE}$", strict=False),
                     20, "the reference window to show")
            wait_for(lambda: any(REFERENCE in m for m in orca.said()), HEARD_WITHIN, "Orca to say the reference window")
            since = len(orca.said())
            session.start_game()
            wait_for(lambda: any("Arrêter la musique" in m for m in orca.said()[since:]), HEARD_WITHIN,
                     "Orca to present the game")
            player = ListeningPlayer(orca.said, session.xdo)
            player.find_flower((SCREEN_W // 2, SCREEN_H // 2))
            player.solve()
            log(f"solved by ear in {player.moves} moves and {player.looks} looks")
            if folder := os.environ.get("VORLANE_LISTENING_REPORT"):
                with open(os.path.join(folder, "moves"), "w") as f:
                    f.write(f"{player.moves}\n")
            # The player is done. The harness closes the box and quits through the bus, not by keys:
            # under Orca, Qt's bridge holds each key until Orca has seen it, and a quit before then
            # leaves the held copies unfreed, which the sanitizer run reports.
            reader = Reader(pyatspi, GLib, None)
            ok = wait_for(lambda: next((a for a in descendants(reader.app) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                        and a.name == "OK"), None), HEARD_WITHIN, "the win box's OK button")
            reader.press(ok)
            wait_for(lambda: not any(a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "OK"
                                     for a in descendants(reader.app)), HEARD_WITHIN, "the win box to close")
            reader.press_quit()
            check(session.wait_exit() == 0, "Fichier > Quitter ended the game with another exit code")
        finally:
            orca.stop()


if __name__ == "__main__":
    run(main)
