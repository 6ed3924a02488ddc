# test_accessibility.py: what a screen reader finds of the game on the accessibility bus (AT-SPI).
"""Runs the game under Xvfb with a D-Bus session bus of its own, which starts the accessibility
bus on demand, and reads the game's accessible tree with pyatspi while real mouse drags play it.
"""

import argparse

from vorlane import layout
from vorlane.a11y import CARD_NAMES, Reader, descendants, join_bus, screen_reader_modules
from vorlane.cards import CARDS, solving_moves
from vorlane.processes import check, log, run, wait_for
from vorlane.xsession import Board, Session

CENTRE = (312, 224)  # board position of the centre piece
MENUS = [("Fichier", ["Redémarrer", "Voir la forme terminée", "Quitter"]), ("A propos", [])]
START_TOTAL = "xxxxx"  # what the total shows before the first move


def check_names(reader):
    check(reader.frame.name == "Vorlane", f"the main window is called {reader.frame.name!r}, expected 'Vorlane'")
    bad = []
    for card, expected in CARD_NAMES.items():
        start = CARDS[card][1]
        if (found := reader.names_at(start)) != [expected]:
            bad.append(f"{card} at board {start}: found {found}, expected [{expected!r}]")
    # The flower's picture lies on the centre piece, as large as it, and is no child of it for a reader.
    if (found := reader.names_at(CENTRE)) != ["la fleur"]:
        bad.append(f"the centre piece at board {CENTRE}: found {found}, expected ['la fleur']")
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
    corner = board.content(*layout.total()[:2])
    labels = [a for a in descendants(reader.frame)
              if a.getRole() == reader.pyatspi.ROLE_LABEL and (reader.extents(a) or ())[:2] == corner]
    check(len(labels) == 1, f"{len(labels)} labels have their corner where the total is, at screen {corner}")
    total = labels[0]
    check(total.name == START_TOTAL, f"the total reads {total.name!r} at start, expected {START_TOTAL!r}")

    reader.listen()
    start = CARDS["Panel2"][1]
    moved = (start[0] + 5, start[1])
    board.drag_card("Panel2", start, moved)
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
    moves = solving_moves()
    for number, (name, target, button) in enumerate(moves, 1):
        if number == len(moves):
            reader.name_changes.clear()
        board.drag_card(name, where[name], target, button=button)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    pyatspi, GLib = screen_reader_modules()

    with Session(args.game, window_manager=True) as session:
        join_bus(session)

        window = session.start_game()
        board = Board.when_painted(session, window)
        reader = Reader(pyatspi, GLib, board)
        log(f"the game is on the accessibility bus as {reader.app.name!r}")
        check_names(reader)
        check_menus(reader)
        total = check_total_after_move(session, board, reader)
        check_win_box(session, board, reader, total)

        reader.press_quit()
        code = session.wait_exit()
        check(code == 0, f"Fichier > Quitter, pressed through the accessibility bus, ended the game with {code}")


if __name__ == "__main__":
    run(main)
