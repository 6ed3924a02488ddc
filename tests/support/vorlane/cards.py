# cards.py: the card table the build writes, the colours on the screen, and a sequence that solves the puzzle.
import json
import os
from collections.abc import Mapping

from vorlane.processes import Failure

WHITE = (255, 255, 255)
MAROON = (128, 0, 0)
RED = (255, 0, 0)
BLUE = (0, 0, 255)
GREY = (128, 128, 128)  # a card's bottom and right bevel

COLOURS = {"red": RED, "blue": BLUE, "maroon": MAROON}


class _CardTable(Mapping):
    """name: (face colour, start, solved slot), board coordinates, from the card table the build
    writes (its path in VORLANE_CARDS); read at first use, so that a helper that needs no card
    can be imported without it."""

    def __init__(self):
        self._cards = None
        self._side = None

    def _load(self):
        if self._cards is None:
            path = os.environ.get("VORLANE_CARDS")
            if not path:
                raise Failure("VORLANE_CARDS does not name the card table that the build writes (cards.json)")
            with open(path, encoding="utf-8") as f:
                table = json.load(f)
            self._cards = {c["name"]: (COLOURS[c["group"]], tuple(c["start"]), tuple(c["slot"]))
                           for c in table["cards"]}
            self._side = table["cardSize"]
        return self._cards

    @property
    def side(self):
        """A card's width and height."""
        self._load()
        return self._side

    def __getitem__(self, name):
        return self._load()[name]

    def __iter__(self):
        return iter(self._load())

    def __len__(self):
        return len(self._load())


CARDS = _CardTable()

# The four white panels over the board's quadrants: board x0, y0, x1, y1, both ends inside.
MASKS = [(24, 0, 312, 224), (384, 0, 672, 224), (24, 297, 312, 512), (384, 296, 672, 512)]

# Moves in an order in which every card is on top where it is pressed and lands on a free place.
# Eight cards start on one another's slots in a ring (Panel7 on Panel8's start, Panel8 on Panel4's,
# ... Panel10 on Panel7's): Panel10 waits at Panel13's start, free by then, to break the ring.
# Any button moves a card: two moves use the middle and the right one.
# (card, where to (None: its slot), mouse button)
SOLVING_MOVES = [
    ("Panel5", None, 1), ("Panel12", None, 2), ("Panel13", None, 1), ("Panel11", None, 3),
    ("Panel10", "parking", 1),
    ("Panel3", None, 1), ("Panel2", None, 1), ("Panel9", None, 1), ("Panel1", None, 1), ("Panel4", None, 1),
    ("Panel8", None, 1), ("Panel7", None, 1), ("Panel10", None, 1),
]


def solving_moves():
    """SOLVING_MOVES with every place as board coordinates: (card, target, mouse button)."""
    parking = CARDS["Panel13"][1]
    return [(name, parking if place == "parking" else place or CARDS[name][2], button)
            for name, place, button in SOLVING_MOVES]
