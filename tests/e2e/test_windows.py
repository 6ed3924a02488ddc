# test_windows.py: the About window with its winking face and the finished shape's window,
# opened from the menu, dismissed by their buttons, while the game goes on behind them.
import statistics
import sys
import time

from vorlane.cards import CARDS
from vorlane.processes import check, log, run, skip_without, wait_for
from vorlane.xsession import SCREEN_H, SCREEN_W, Board, Session, missing_tools

AQUA = (0, 255, 255)
FACE = (244, 33, 32, 32)  # client x, y, w, h of the two faces, one over the other


def client_point(session, window, cx, cy):
    g = session.info(window)
    return g["x"] + cx, g["y"] + cy


def face_changes(grabber, box, changes, bound):
    """Grabs only the face's box until its picture has changed `changes` times, within bound seconds.
    Returns the pictures seen, each change as (time, new picture) midway between the grabs before
    and at it, the number of grabs and the longest time between two."""
    last, before = grabber.box(*box), time.monotonic()
    deadline = before + bound
    pictures, edges, grabs, gap = {last}, [], 1, 0.0
    while len(edges) < changes:
        picture, now = grabber.box(*box), time.monotonic()
        grabs, gap = grabs + 1, max(gap, now - before)
        if picture != last:
            edges.append(((before + now) / 2, picture))
            pictures.add(picture)
            last = picture
        check(now < deadline, f"the face changed {len(edges)} times in {bound} s, not {changes}")
        before = now
        time.sleep(0.002)
    return pictures, edges, grabs, gap


def main():
    skip_without(missing_tools(["openbox"]))

    with Session(sys.argv[1], window_manager=True) as session:
        window = session.start_game()
        board = Board.when_painted(session, window)

        # The About window: centred by its outer size at its first showing, aqua, face winking.
        session.key("alt+a")
        about = wait_for(lambda: session.find_window("A propos."), 5, "the window 'A propos.' after Alt+A")
        client = wait_for(lambda: (g := session.info(about)) and (g["w"], g["h"]) == (306, 251) and g, 5,
                          "the About window's client area of 306 x 251")
        x, y, w, h = wait_for(lambda: (o := session.outer(about)) and o[2] > 306 and o, 5,
                              "the About window's frame")
        check(abs(x - (SCREEN_W - w) // 2) <= 1 and abs(y - (SCREEN_H - h) // 2) <= 1,
              f"the About window's outer geometry {x, y, w, h} is not centred on {SCREEN_W} x {SCREEN_H}")
        shot = session.shot()
        for cx, cy in ((20, 240), (290, 120), (5, 200)):
            got = shot.pixel(client["x"] + cx, client["y"] + cy)
            check(got == AQUA, f"the About window at client ({cx}, {cy}) is {got}, not aqua")

        # Four winks, timed where the face changes: one every 1.2 s, each for 200 ms.
        g = session.info(about)
        x, y, w, h = FACE
        grabber = session.grabber()
        try:
            pictures, edges, grabs, gap = face_changes(grabber, (g["x"] + x, g["y"] + y, w, h), 8, 20)
        finally:
            grabber.close()
        check(len(pictures) == 2, f"the face showed {len(pictures)} different pictures, not two")
        shown = {picture: [] for picture in pictures}
        for (start, picture), (end, _) in zip(edges, edges[1:]):
            shown[picture].append(end - start)
        wink = min(pictures, key=lambda picture: statistics.median(shown[picture]))
        onsets = [t for t, picture in edges if picture == wink]
        wink_s = statistics.median(shown[wink])
        period_s = statistics.median(b - a for a, b in zip(onsets, onsets[1:]))
        log(f"{grabs} grabs of the face, at most {gap * 1000:.0f} ms apart: winks of {wink_s * 1000:.0f} ms "
            f"every {period_s * 1000:.0f} ms (medians)")
        check(0.1 <= wink_s <= 0.4, f"the wink shows for {wink_s * 1000:.0f} ms, expected 200")
        check(0.9 <= period_s <= 1.5, f"a wink every {period_s * 1000:.0f} ms, expected every 1200")

        # The finished shape's window, at its designed place; the game goes on with both open.
        session.activate_main(window)
        session.menu_key("alt+f", "v")
        finished = wait_for(lambda: session.find_window("Gagne"), 5, "the window 'Gagne' after Alt+F, V")
        outer = wait_for(lambda: (o := session.outer(finished)) and o[2] > 0 and o[:2] != (0, 0) and o, 5,
                         "the finished shape's frame")
        wait_for(lambda: session.outer(finished) == (336, 188, 409, 361), 5,
                 f"the finished shape's outer geometry (336, 188, 409, 361), not {outer}")

        # Panel13, low on the board, lies clear of both windows; it goes 30 pixels down.
        colour, start, _slot = CARDS["Panel13"]
        session.press(*board.card_centre(start))
        session.move_in_steps(board.card_centre(start), board.card_centre((start[0], start[1] + 30)))
        session.release()
        wait_for(lambda: session.shot().pixel(*board.screen(340, 505)) == colour, 5,
                 "Panel13 dragged down while both windows show")
        check(session.info(about)["mapped"] == "IsViewable" and session.info(finished)["mapped"] == "IsViewable",
              "the other windows stay open while a card is dragged")

        # Each button hides its own window; they have the focus, so Return presses them.
        # Activating the main window put it above them.
        session.xdo("windowactivate", "--sync", finished)
        session.click(*client_point(session, finished, 88 + 76, 288 + 12))
        wait_for(lambda: not session.find_window("Gagne"), 5, "'Quitter' to hide the finished shape")
        session.xdo("windowactivate", "--sync", about)
        session.key("Return")
        wait_for(lambda: not session.find_window("A propos."), 5, "Return on 'OK' to hide the About window")
        check(session.game.poll() is None, "the game ended when its secondary windows were hidden")

        session.activate_main(window)
        session.quit_game()


if __name__ == "__main__":
    run(main)
