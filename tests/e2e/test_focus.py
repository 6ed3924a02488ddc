# test_focus.py: the stop-music button has the focus whenever the main window is active and no
# menu is open, after each way into the menu bar and out of it, by real keys and clicks.
"""The game under openbox with its accessibility on, read through the bus (--reader none), or
with Orca listening, which holds back every key until it has seen it (--reader orca). Each case
starts from the button focused, goes into the menu bar and out, then waits for the button to have
the focus again; last, Space must show the stop notice.
"""

import argparse

from vorlane.a11y import Reader, descendants, join_bus, screen_reader_modules
from vorlane.orca import Orca, missing_tools as orca_missing
from vorlane.processes import Failure, log, run, skip_without, wait_for
from vorlane.xsession import Board, Session

BUTTON = "Arrêter la musique"
NOTICE = "La musique va s'arrêter"
# Each step a key, "left" (wait until the button has lost the focus: the key was handled),
# "menu" (until a menu shows), "closed" (until none shows), "about" and "shape" (until that
# window shows) or "click" (on the board's white upper-left corner, where nothing takes the focus).
CASES = [
    ("Alt, Escape", ["alt", "left", "Escape"]),
    ("Alt, Alt+F, Escape, Escape", ["alt", "left", "alt+f", "menu", "Escape", "closed", "Escape"]),
    ("Alt+F, Escape, Escape", ["alt+f", "menu", "left", "Escape", "closed", "Escape"]),
    ("Alt, a click elsewhere", ["alt", "left", "click"]),
    ("Alt+F, a click elsewhere", ["alt+f", "menu", "left", "click"]),
    ("About by Alt+A, closed by Return", ["alt+a", "about", "left", "Return"]),
    ("the finished shape after Alt, closed by Return", ["alt", "left", "alt+f", "menu", "v", "shape", "Return"]),
    # The last: after it, Qt's bar (6.4.2) takes the next lone Alt for leaving its navigation.
    ("Alt, About by Alt+A, Return", ["alt", "left", "alt+a", "about", "Return"]),
]
BOUND = 10  # seconds for a state to come, on a loaded machine


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--reader", choices=["none", "orca"], default="none")
    args = parser.parse_args()
    pyatspi, GLib = screen_reader_modules()
    if args.reader == "orca":
        skip_without(orca_missing())

    with Session(args.game, window_manager=True) as session:
        join_bus(session, turn_on=args.reader == "none")
        orca = Orca(session) if args.reader == "orca" else None
        try:
            if orca:
                orca.start()
            window = session.start_game()
            board = Board.when_painted(session, window)
            reader = Reader(pyatspi, GLib, board)
            button = next(a for a in descendants(reader.frame)
                          if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == BUTTON)

            def focused():
                return button.getState().contains(pyatspi.STATE_FOCUSED)

            def shows(title):
                return any(w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING)
                           for w in reader.app)

            popups = lambda: session.game_windows() - {window}
            # A focus change between the press and the release of a lone Alt makes Qt's bar forget
            # the press: the cases begin once the window manager's focus has come and stays.
            wait_for(lambda: session.x("xdotool", "getactivewindow", strict=False).strip() == str(window), BOUND,
                     "the main window to be active")
            session.wait_settled(window)
            wait_for(focused, BOUND, "the button to have the focus at start")
            failures, missed, counted = [], [], []
            for name, steps in CASES:
                try:
                    previous = None
                    for step in steps:
                        if step == "left":
                            try:
                                wait_for(lambda: not focused(), BOUND, f"{name}: the button to lose the focus")
                            except Failure:
                                # Under Orca on a busy machine Qt's bar now and then misses a lone Alt,
                                # also on 9eb7444: nothing moved, and the case is told and not counted.
                                if not (orca and previous == "alt"):
                                    raise
                                missed.append(name)
                                log(f"{name}: the bar did not take the lone Alt; case not counted")
                                break
                        elif step == "menu":
                            wait_for(popups, BOUND, f"{name}: a menu to open")
                        elif step == "closed":
                            wait_for(lambda: not popups(), BOUND, f"{name}: the menu to close")
                        elif step == "about":
                            wait_for(lambda: shows("A propos."), BOUND, f"{name}: About to show")
                        elif step == "shape":
                            wait_for(lambda: shows("Gagne"), BOUND, f"{name}: the finished shape to show")
                        elif step == "click":
                            session.click(*board.screen(100, 100))
                        else:
                            session.key(step)
                        previous = step
                    else:
                        counted.append(name)
                    wait_for(lambda: not popups() and not shows("A propos.") and not shows("Gagne"), BOUND,
                             f"{name}: every menu and window closed")
                    wait_for(lambda: session.x("xdotool", "getactivewindow", strict=False).strip() == str(window),
                             BOUND, f"{name}: the main window active again")
                    wait_for(focused, BOUND, f"{name}: the button to have the focus again")
                    log(f"{name}: the button has the focus")
                except Failure as failure:
                    failures.append(str(failure))
                    log(str(failure))
                    # The next case from the button again, as a player's Tab would put it.
                    session.key("Escape", "Escape")
                    session.activate_main(window)
                    session.key("Tab")
                    wait_for(focused, BOUND, "Tab to give the button the focus")
            if not failures:
                session.key("space")
                wait_for(lambda: any(a.name.strip() == NOTICE and a.getState().contains(pyatspi.STATE_SHOWING)
                                     for a in descendants(reader.frame)), BOUND, "Space to show the stop notice")
            reader.press_quit()
            session.wait_exit()
        finally:
            if orca:
                orca.stop()
    log(f"{len(counted)} cases checked; the bar missed the lone Alt of {missed or 'none'}")
    if failures:
        raise Failure("the focus was not given back to the button:\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    run(main)
