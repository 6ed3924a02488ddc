# test_xwayland.py: under weston's Xwayland, whose window manager frames windows in a window that
# also holds an invisible shadow, the main window keeps its described size: nothing is subtracted
# for a frame the manager does not confirm (weston 10 sets no _NET_FRAME_EXTENTS), nor for the
# shadow that weston 14's extents count in; no scroll bar appears and the labels under the board show.
import argparse

from vorlane import layout
from vorlane.cards import CARDS, MAROON, WHITE
from vorlane.geometry import Watch
from vorlane.processes import check, log, missing, run, skip_without, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, Session, missing_tools

# Content y and x span of the rule lines under the board, "Le total doit être de 24" and the next.
RULES_Y, RULES_H = 608, 16
RULES_X0, RULES_X1 = 16, 608


def problems(shot):
    bad = []
    # Panel11 at its start tells where the content begins under the menu bar (its face one pixel
    # under its top edge).
    board_left, board_top = layout.board()
    start = CARDS["Panel11"][1]
    x = board_left + start[0] + 10
    top = next((y for y in range(min(150, shot.height)) if shot.pixel(x, y) == MAROON), None)
    if top is None:
        return [f"no maroon Panel11 in the window's column {x}: not painted yet"]
    content_y = top - (board_top + start[1] + 1)
    dark = sum(1 for y in range(content_y + RULES_Y, min(shot.height, content_y + RULES_Y + RULES_H))
               for x in range(RULES_X0, RULES_X1, 2) if max(shot.pixel(x, y)) < 128)
    if dark < 50:
        bad.append(f"the rule lines under the board do not show ({dark} dark pixels where they lie)")
    # A scroll bar would take the right or the bottom edge; the window is white there.
    edge = [(shot.width - 1 - i, y) for i in (2, 8) for y in range(content_y, shot.height, 16)]
    edge += [(x, shot.height - 1 - i) for i in (2, 8) for x in range(0, shot.width, 16)]
    grey = [p for p in edge if shot.pixel(*p) != WHITE]
    if grey:
        bad.append(f"{len(grey)} points of the right and bottom edges are not white (a scroll bar?): "
                   f"{[(p, shot.pixel(*p)) for p in grey[:4]]}")
    return bad


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--watch", required=True)
    args = parser.parse_args()
    skip_without(missing_tools(["weston", "Xwayland"]) + missing([args.watch]))

    with Session(args.game, server="weston") as session:
        supported = session.x("xprop", "-root", "_NET_SUPPORTED")
        log(f"weston's window manager {'lists' if '_NET_FRAME_EXTENTS' in supported else 'does not list'}"
            " _NET_FRAME_EXTENTS")
        with Watch(session, args.watch, "Vorlane") as watch:
            window = session.start_game()
            seen, _paints = watch.record()
        log(f"the frame extents weston set on the main window (left, right, top, bottom): {session.frame_extents(window)}")
        sizes = {g[3:] for g in seen}
        check(sizes == {(OUTER_W, OUTER_H)}, f"the main window took the sizes {sorted(sizes)} in the 2 s after it mapped "
                                             f"(ms, x, y, w, h): {seen}, not {OUTER_W} x {OUTER_H} alone")
        last = []

        def fine():
            last[:] = problems(session.window_shot(window))
            return not last

        try:
            wait_for(fine, 5, "the whole board and the labels under it")
        except AssertionError:
            check(False, "under weston's Xwayland: " + "; ".join(last))
        client = session.info(window)
        log(f"the main window stays {client['w']} x {client['h']}, labels under the board shown, no scroll bar")
        session.quit_game()


if __name__ == "__main__":
    run(main)
