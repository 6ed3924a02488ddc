# test_accessibility.py: what a screen reader finds of the game on the accessibility bus (AT-SPI).
"""Runs the game under Xvfb with a D-Bus session bus of its own, which starts the accessibility
bus on demand, and reads the game's accessible tree with pyatspi while real mouse drags play it.

pyatspi comes with Debian's own Python (python3-pyatspi): run this with /usr/bin/python3.
"""

import argparse
import os
import subprocess
import sys

from test_solve import MOVES, drag_card
from vorlane_e2e import (CARDS, LABEL_TOTAL, Board, Failure, Session, die_with_parent, _stop, check, skip_without,
                         log, missing_tools, run, wait_for)

# What each card is called, by its component name.
CARD_NAMES = {
    "Panel4": "Carte rouge 1", "Panel5": "Carte rouge 2", "Panel7": "Carte rouge 3", "Panel10": "Carte rouge 4",
    "Panel8": "Carte bleue 1", "Panel9": "Carte bleue 2", "Panel12": "Carte bleue 3", "Panel13": "Carte bleue 4",
    "Panel1": "Carte marron 1", "Panel2": "Carte marron 2", "Panel3": "Carte marron 3", "Panel11": "Carte marron 4",
}
CENTRE = (312, 224)  # board position of the centre piece
MENUS = [("Fichier", ["Redémarrer", "Voir la forme terminée", "Quitter"]), ("A propos", [])]
START_TOTAL = "xxxxx"  # what the total shows before the first move
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class SessionBus:
    """A private D-Bus session bus; the first ask for org.a11y.Bus starts the accessibility bus."""

    def __init__(self, session):
        self.session = session
        self.daemon = None

    def __enter__(self):
        # Every program on it, the bus launcher too, finds the accessibility bus through it, never one from outside.
        self.session.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1",
             f"--address=unix:path={os.path.join(self.session.dir, 'bus')}"],
            env=self.session.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        self.address = self.daemon.stdout.readline().decode().strip()
        if not self.address:
            self.__exit__()
            raise Failure(f"dbus-daemon gave no address (exit code {self.daemon.poll()})")
        log(f"session bus at {self.address}")
        return self

    def __exit__(self, *exc):
        # The accessibility bus launcher ends, and its bus with it, once the session bus is gone.
        _stop(self.daemon, "dbus-daemon")
        self.daemon.stdout.close()
        return False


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
        """The names of everything in the main window that covers exactly a card's place."""
        rect = (*self.board.screen(*position), CARDS.side, CARDS.side)
        return [a.name for a in descendants(self.frame) if self.extents(a) == rect]

    def press(self, accessible):
        """Does what a screen reader's user does to a button or a menu item."""
        action = accessible.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names, f"{accessible.getRoleName()} {accessible.name!r} offers {names}, not 'Press'")
        action.doAction(names.index("Press"))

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


def check_names(reader):
    check(reader.frame.name == "Vorlane", f"the main window is called {reader.frame.name!r}, expected 'Vorlane'")
    bad = []
    for card, expected in CARD_NAMES.items():
        start = CARDS[card][1]
        if (found := reader.names_at(start)) != [expected]:
            bad.append(f"{card} at board {start}: found {found}, expected [{expected!r}]")
    # The flower's picture lies on the centre piece, as large as it.
    if "Pièce centrale" not in (found := reader.names_at(CENTRE)):
        bad.append(f"the centre piece at board {CENTRE}: found {found}, expected 'Pièce centrale' among them")
    if (buttons := reader.named(reader.pyatspi.ROLE_PUSH_BUTTON)) != ["Arrêter la musique"]:
        bad.append(f"push buttons {buttons}, expected ['Arrêter la musique']")
    check(not bad, "accessible names:\n  " + "\n  ".join(bad))
    log("the main window, the twelve cards, the centre piece and the button read their names")


def check_menus(reader):
    pyatspi = reader.pyatspi
    bars = [a for a in reader.frame if a.getRole() == pyatspi.ROLE_MENU_BAR]
    check(len(bars) == 1, f"{len(bars)} menu bars in the main window")
    found = []
    for item in bars[0]:
        popups = [c for c in item if c.getRole() in (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)]
        # Access keys may be read with their ampersand or without it.
        found.append((item.name.replace("&", ""),
                      [i.name.replace("&", "") for p in popups for i in p if i.getRole() != pyatspi.ROLE_SEPARATOR]))
    check(found == MENUS, f"the menus read {found}, expected {MENUS}")
    log("the menus read " + ", ".join(title + (f" ({', '.join(items)})" if items else "") for title, items in found))


def check_total_after_move(session, board, reader):
    """Finds the total by its place; a one-point move must change what it reads, and say so."""
    corner = board.content(*LABEL_TOTAL[:2])
    labels = [a for a in descendants(reader.frame)
              if a.getRole() == reader.pyatspi.ROLE_LABEL and (reader.extents(a) or ())[:2] == corner]
    check(len(labels) == 1, f"{len(labels)} labels have their corner where the total is, at screen {corner}")
    total = labels[0]
    check(total.name == START_TOTAL, f"the total reads {total.name!r} at start, expected {START_TOTAL!r}")

    reader.listen()
    start = CARDS["Panel2"][1]
    moved = (start[0] + 5, start[1])
    drag_card(session, board, "Panel2", start, moved)
    # Still on its row, far from its column: one point.
    reader.wait_name_change(total, "1", "the total after Panel2 moved 5 px")
    check(reader.names_at(moved) == [CARD_NAMES["Panel2"]],
          f"at Panel2's new place, board {moved}, the tree has {reader.names_at(moved)}")
    log("after Panel2 moved 5 px the total reads '1', announced by a name change")
    return total


def check_win_box(session, board, reader, total):
    # Menu items and buttons are pressed through the accessibility bus, as a screen reader does; typed
    # menu keys under a listener are test_menu_keys.py's.
    reader.press(reader.menu_item("Redémarrer"))
    start = CARDS["Panel2"][1]
    wait_for(lambda: reader.names_at(start) == [CARD_NAMES["Panel2"]], 5,
             f"Panel2 read back at its start {start} after Fichier > Redémarrer")

    where = {name: start for name, (_colour, start, _slot) in CARDS.items()}
    for number, (name, place, button) in enumerate(MOVES, 1):
        target = place or CARDS[name][2]
        if number == len(MOVES):
            reader.name_changes.clear()
        drag_card(session, board, name, where[name], target, button=button)
        wait_for(lambda: reader.names_at(target) == [CARD_NAMES[name]], 5,
                 f"{CARD_NAMES[name]} ({name}) read at board {target}")
        where[name] = target
    reader.wait_name_change(total, "24", "the total once solved")

    pyatspi = reader.pyatspi

    def win_box():
        boxes = [a for a in reader.app if a is not None and a.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)]
        check(len(boxes) <= 1, f"{len(boxes)} dialogs show at once")
        return boxes[0] if boxes else None

    box = wait_for(win_box, 5, "the win box in the accessible tree")
    texts = reader.named(pyatspi.ROLE_LABEL, box)
    check("Gagné" in texts, f"the win box's labels read {texts}, expected 'Gagné' among them")
    buttons = reader.named(pyatspi.ROLE_PUSH_BUTTON, box)
    check(buttons == ["OK"], f"the win box's buttons read {buttons}, expected ['OK']")
    log(f"the win box ({box.getRoleName()} {box.name!r}) reads 'Gagné' and its button 'OK'")
    reader.press(next(a for a in descendants(box) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON))
    wait_for(lambda: session.find_window("lesvorlane") is None, 5, "the win box to close on its button 'OK'")


def screen_reader_modules():
    """pyatspi and GLib, or a skip when a screen reader's tools are missing."""
    missing = missing_tools(["openbox", "dbus-daemon"])
    if not os.path.exists(BUS_LAUNCHER):
        missing.append(f"{BUS_LAUNCHER} (at-spi2-core)")
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as error:
        missing.append(f"pyatspi for {sys.executable} ({error})")
    skip_without(missing)
    return pyatspi, GLib


def join_bus(session, bus):
    """This process and the game on the session's own bus, with the game's accessibility on."""
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    for env in (session.env, os.environ):
        env.update(DBUS_SESSION_BUS_ADDRESS=bus.address, DISPLAY=session.display,
                   XDG_RUNTIME_DIR=session.env["XDG_RUNTIME_DIR"])
    session.env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    pyatspi, GLib = screen_reader_modules()

    with Session(args.game, window_manager=True) as session, SessionBus(session) as bus:
        join_bus(session, bus)

        window = session.start_game()
        board = Board.when_painted(session, window)
        reader = Reader(pyatspi, GLib, board)
        log(f"the game is on the accessibility bus as {reader.app.name!r}")
        check_names(reader)
        check_menus(reader)
        total = check_total_after_move(session, board, reader)
        check_win_box(session, board, reader, total)

        reader.press(reader.menu_item("Quitter"))
        code = session.wait_exit()
        check(code == 0, f"Fichier > Quitter, pressed through the accessibility bus, ended the game with {code}")


if __name__ == "__main__":
    run(main)
