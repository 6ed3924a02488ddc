# layout.py: where the main window's description puts its widgets, read from the description itself
# (its path in VORLANE_MAIN_UI), the one place the build takes them from too.
import os
import xml.etree.ElementTree as ET
from functools import lru_cache

from vorlane.processes import Failure


@lru_cache(maxsize=None)
def _geometries():
    path = os.environ.get("VORLANE_MAIN_UI")
    if not path:
        raise Failure("VORLANE_MAIN_UI does not name the main window's description (les_vorlane.ui)")
    found = {}
    for widget in ET.parse(path).iter("widget"):
        rect = widget.find("./property[@name='geometry']/rect")
        if rect is not None:
            found[widget.get("name")] = tuple(int(rect.find(edge).text) for edge in ("x", "y", "width", "height"))
    return found


def geometry(name):
    """A widget's x, y, width and height in its parent, as the description gives them."""
    return _geometries()[name]


def board():
    """The board's top-left corner in the content, under the menu bar."""
    return geometry("Panel0")[:2]


def total():
    """The total's label in the content: x, y, and its width and height before it fits its text."""
    return geometry("Label1")
