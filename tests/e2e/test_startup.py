# test_startup.py: the main window's place and first picture, then leaving by the keyboard.
import argparse
import os

from vorlane.cards import CARDS, MASKS
from vorlane.processes import Failure, check, log, run, skip_without, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, Board, Session, missing_tools


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--wm", choices=["openbox", "none"], required=True)
    args = parser.parse_args()
    openbox = args.wm == "openbox"
    skip_without(missing_tools(["openbox"] if openbox else []))

    with Session(args.game, window_manager=openbox) as session:
        window = session.start_game()

        expected = ((SCREEN_W - OUTER_W) // 2, (SCREEN_H - OUTER_H) // 2, OUTER_W, OUTER_H)
        seen = []

        def placed():
            seen.append(session.outer(window))
            return seen[-1] == expected

        try:
            wait_for(placed, 5, "the main window to take its place")
        except Failure:
            raise Failure(f"outer geometry (x, y, w, h) is {seen[-1]}, expected {expected}") from None
        if not openbox:
            check(session.frame(window) == window, "without a window manager the window has a parent")
        log(f"outer geometry {expected}")

        board = Board.when_painted(session, window)
        log(f"menu bar {board.menu_height} px high")
        shot = session.shot()
        bad = []
        for name, (colour, start, _slot) in CARDS.items():
            bad += board.card_mismatches(shot, start, colour, f"{name} at board {start}")
        for mask in MASKS:
            bad += board.white_mismatches(shot, mask, step=16, what=f"mask {mask}")
        check(not bad, "the first picture is wrong:\n  " + "\n  ".join(bad))

        if openbox and (folder := os.environ.get("VORLANE_SCREENSHOT_DIR")):
            os.makedirs(folder, exist_ok=True)
            shot.save_png(os.path.join(folder, "main-window.png"), expected)
            log(f"saved {os.path.join(folder, 'main-window.png')}")

        # Nothing has moved it since.
        check(session.outer(window) == expected, f"the window moved to {session.outer(window)}")

        session.quit_game()


if __name__ == "__main__":
    run(main)
