# a11y.py: the game as a screen reader finds it on the accessibility bus (AT-SPI), through pyatspi.
"""pyatspi comes with Debian's own Python (python3-pyatspi): the tests that import this run with /usr/bin/python3.
The session's own bus starts the accessibility bus on demand.
"""

import os
import sys

from vorlane.cards import CARDS
from vorlane.processes import Failure, check, log, skip_without, wait_for
from vorlane.xsession import missing_tools

# What each card is called, by its component name.
CARD_NAMES = {
    "Panel4": "Carte rouge 1", "Panel5": "Carte rouge 2", "Panel7": "Carte rouge 3", "Panel10": "Carte rouge 4",
    "Panel8": "Carte bleue 1", "Panel9": "Carte bleue 2", "Panel12": "Carte bleue 3", "Panel13": "Carte bleue 4",
    "Panel1": "Carte marron 1", "Panel2": "Carte marron 2", "Panel3": "Carte marron 3", "Panel11": "Carte marron 4",
}
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PLACE = "Place de la carte "  # how a place of the cross begins


def descendants(accessible):
    for child in accessible:
        if child is not None:
            yield child
            yield from descendants(child)


class Reader:
    """The game as seen through AT-SPI, where every place is a rectangle on the screen."""

    def __init__(self, pyatspi, glib, board):
        self.pyatspi = pyatspi
        self.glib = glib
        self.board = board
        self.name_changes = []
        self.app = wait_for(self._find_app, 10, "the game on the accessibility bus")
        self.frame = wait_for(lambda: next((c for c in self.app if c.getRole() == pyatspi.ROLE_FRAME), None), 5,
                              "the main window in the accessible tree")

    def _find_app(self):
        apps = [app for app in self.pyatspi.Registry.getDesktop(0) if app is not None and app.name == "lesvorlane"]
        check(len(apps) <= 1, f"{len(apps)} applications named 'lesvorlane' are on the bus")
        return apps[0] if apps else None

    def extents(self, accessible):
        try:
            box = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            return None
        return box.x, box.y, box.width, box.height

    def named(self, role, root=None):
        return [a.name for a in descendants(root or self.frame) if a.getRole() == role]

    def names_at(self, position):
        """The names of everything showing in the main window that covers exactly a card's place,
        each up to its first comma (a card's name, without where it lies), but the places of the
        cross, which lie under the cards."""
        rect = (*self.board.screen(*position), CARDS.side, CARDS.side)
        showing = self.pyatspi.STATE_SHOWING
        return [a.name.split(", ")[0] for a in descendants(self.frame)
                if self.extents(a) == rect and a.getState().contains(showing) and not a.name.startswith(PLACE)]

    def press(self, accessible):
        """Does what a screen reader's user does to a button or a menu item."""
        action = accessible.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names, f"{accessible.getRoleName()} {accessible.name!r} offers {names}, not 'Press'")
        action.doAction(names.index("Press"))

    def press_quit(self):
        """Presses Fichier > Quitter. Quit ends the game inside the press it handles, so Qt's bridge
        may never answer the call; the caller checks how the game ended."""
        try:
            self.press(self.menu_item("Quitter"))
        except self.glib.GError as error:
            check("without replying" in error.message, f"pressing Quitter through the bus failed: {error.message}")
            log("Quitter ended the game before the bridge answered the press")

    def menu_item(self, title):
        items = [a for a in descendants(self.frame)
                 if a.getRole() == self.pyatspi.ROLE_MENU_ITEM and a.name.replace("&", "") == title]
        check(len(items) == 1, f"{len(items)} menu items read {title!r}")
        return items[0]

    def listen(self):
        self.pyatspi.Registry.registerEventListener(self.name_changes.append, "object:property-change:accessible-name")
        # The game hears of the new listener before it answers a call made after it (extents are never cached),
        # so it announces every change from now on.
        self.extents(self.frame)

    def wait_name_change(self, source, name, what):
        """Waits for source to announce a new name, and to read name."""
        context = self.glib.MainContext.default()

        def changed():
            while context.iteration(False):
                pass
            return any(e.source == source for e in self.name_changes) and source.name == name

        try:
            wait_for(changed, 5, what)
        except Failure:
            if not any(e.source == source for e in self.name_changes):
                raise Failure(f"{what} announced no name change; it reads {source.name!r}") from None
            raise Failure(f"{what} reads {source.name!r}, expected {name!r}") from None
        self.name_changes.clear()


def screen_reader_modules():
    """pyatspi and GLib, or a skip when a screen reader's tools are missing."""
    missing = missing_tools(["openbox"])
    if not os.path.exists(BUS_LAUNCHER):
        missing.append(f"{BUS_LAUNCHER} (at-spi2-core)")
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as error:
        missing.append(f"pyatspi for {sys.executable} ({error})")
    skip_without(missing)
    return pyatspi, GLib


def join_bus(session, turn_on=True):
    """This process on the session's own bus, beside the game, whose accessibility is turned on
    (without turn_on, a screen reader turns it on, as on a desktop).
    Before pyatspi's first call: a process keeps the first accessibility bus it met."""
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=session.bus.address, DISPLAY=session.display,
                      XDG_RUNTIME_DIR=session.env["XDG_RUNTIME_DIR"])
    if turn_on:
        session.env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
