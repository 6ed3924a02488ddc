# test_no_jump.py: each window of the game (main, About, finished shape, the win box) shows at
# its final place, framed by a real window manager. Where the manager tells the frame before
# the window maps, the client area takes one geometry only from its mapping on. Where it
# cannot (KWin 5.27, twm) or may not in time (xfwm4 at its first launch, mutter just after it starts), the place may be
# mended, but before the window draws: no content is in the client before its final geometry.
import argparse

from vorlane.cards import CARDS, solving_moves
from vorlane.geometry import WATCH_MS, Watch
from vorlane.processes import check, log, missing, run, skip_without, unrunnable, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, Board, Session, missing_manager, missing_tools

# These tell the frame before mapping, in time, every launch. mutter told it in time in every
# game run here, but it lists the request before it answers it: a window asked the moment it
# was listed got no answer in 1 s.
TELL_IN_TIME = {"openbox", "icewm"}


def centred(outer, screen=(SCREEN_W, SCREEN_H)):
    x, y, w, h = outer
    return (max(0, (screen[0] - w) // 2), max(0, (screen[1] - h) // 2), w, h)


def dense(session, args):
    """At scale 2 (QT_SCALE_FACTOR, as a dense screen's Xft.dpi of 192 would give) on a screen twice
    as large: the outer sizes are twice the described ones to the pixel, whatever the frame's edges
    (xfwm4's are 5 and 29 pixels: halves would round)."""
    screen = (2 * SCREEN_W, 2 * SCREEN_H)
    with Watch(session, args.watch, "Vorlane") as watch:
        window = session.start_game(env=dict(session.env, QT_SCALE_FACTOR="2"))
        check_place(session, watch, window, "the main window at scale 2",
                    lambda _: centred((0, 0, 2 * OUTER_W, 2 * OUTER_H), screen), args.wm in TELL_IN_TIME)
    activate_main(session, window, args.wm)
    with Watch(session, args.watch, "A propos.") as watch:
        session.key("alt+a")
        about = wait_for(lambda: session.find_window("A propos."), 5, "the window 'A propos.' after Alt+A")
        client = check_place(session, watch, about, "the About window at scale 2",
                             lambda outer: centred(outer, screen), args.wm in TELL_IN_TIME)
    check((client["w"], client["h"]) == (612, 502), f"the About window's client area is {client}, not 612 x 502")
    activate_main(session, window, args.wm)
    session.quit_game()


def wayland_session(session, args):
    """In mutter's or KWin's Wayland session, through its Xwayland, as GNOME and Plasma players
    run the game without qt6-wayland: the main window and About at their described outer size, centred."""
    window = main_and_about(session, args, False, session.activate_main)
    session.activate_main(window)
    session.quit_game()


def main_and_about(session, args, strict, activate):
    """The main window at its place, then About by its access key, closed again by Return."""
    with Watch(session, args.watch, "Vorlane") as watch:
        window = session.start_game()
        check_place(session, watch, window, "the main window", lambda _: centred((0, 0, OUTER_W, OUTER_H)), strict)
    activate(window)
    with Watch(session, args.watch, "A propos.") as watch:
        session.key("alt+a")
        about = wait_for(lambda: session.find_window("A propos."), 5, "the window 'A propos.' after Alt+A")
        client = check_place(session, watch, about, "the About window", centred, strict)
    check((client["w"], client["h"]) == (306, 251), f"the About window's client area is {client}, not 306 x 251")
    # Both secondary windows are put away by their buttons: none lies over the board for the win.
    session.key("Return")
    wait_for(lambda: session.find_window("A propos.") is None, 5, "the About window to close on Return")
    return window


def check_place(session, watch, window, what, expected_outer, one_geometry):
    seen, paints = watch.record()
    check(seen, f"{what}: geometry_watch saw no geometry")
    if one_geometry:
        check(len(seen) == 1, f"{what} took {len(seen)} geometries after it mapped (ms, x, y, w, h): {seen}")
    check(paints, f"{what} drew nothing in the {WATCH_MS} ms after it mapped")
    final = len(seen) - 1
    early = [p for p in paints if p[1] != final]
    check(not early, f"{what} drew before its final geometry {seen[-1][1:]}: drawings (ms, geometry) {early}, "
                     f"geometries {seen}")
    client = session.info(window)
    check(seen[-1][1:] == (client["x"], client["y"], client["w"], client["h"]),
          f"{what} ended as {seen[-1][1:]} but lies at {client}")
    outer = session.seen_outer(window)
    check(outer == expected_outer(outer), f"{what}'s outer geometry is {outer}, expected {expected_outer(outer)}")
    log(f"{what}: geometries {seen}, first content at {paints[0][0]} ms, outer {outer}")
    return client


def win(session, board, watch_program, wm):
    """Plays the solving moves; the last one opens the box, watched."""
    moves = solving_moves()
    where = {name: start for name, (_colour, start, _slot) in CARDS.items()}

    def move(name, target, button):
        before = board.total_pixels(session.shot())
        board.drag_card(name, where[name], target, button=button)
        where[name] = target
        wait_for(lambda: board.total_pixels(session.shot()) != before, 5, f"the total to change after {name}")

    for name, target, button in moves[:-1]:
        move(name, target, button)
    with Watch(session, watch_program, "lesvorlane") as watch:
        name, target, button = moves[-1]
        board.drag_card(name, where[name], target, button=button)
        box = wait_for(lambda: session.find_window("lesvorlane"), 5, "the win box 'lesvorlane' after the last move")
        check_place(session, watch, box, "the win box", centred, wm in TELL_IN_TIME)
    session.key("Return")
    wait_for(lambda: session.find_window("lesvorlane") is None, 5, "the win box to close on Return")


def activate_main(session, window, wm):
    if wm != "twm":
        session.activate_main(window)
        return
    # twm has no active window to ask for: a click makes the game give the main window the focus.
    client = session.info(window)
    session.click(client["x"] + client["w"] - 10, client["y"] + client["h"] // 3)
    wait_for(lambda: session.x("xdotool", "getwindowfocus", "-f").strip() == str(window), 5,
             "the main window to take the focus on a click")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--wm", choices=["openbox", "icewm", "twm", "mutter", "kwin", "xfwm4", "mutter-wayland",
                                         "kwin-wayland"],
                        required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--scale", type=int, choices=[1, 2], default=1)
    args = parser.parse_args()
    if args.wm.endswith("-wayland"):
        compositor = args.wm.removesuffix("-wayland")
        program = {"mutter": "mutter", "kwin": "kwin_wayland"}[compositor]
        skip_without(missing_tools([program, "Xwayland"]) + missing([args.watch]) + unrunnable(program))
        with Session(args.game, server=compositor) as session:
            wayland_session(session, args)
        return
    skip_without(missing_tools() + missing_manager(args.wm) + missing([args.watch]))
    strict = args.wm in TELL_IN_TIME

    if args.scale == 2:
        with Session(args.game, screen=(2 * SCREEN_W, 2 * SCREEN_H)) as session:
            session.start_manager(args.wm)
            dense(session, args)
        return

    with Session(args.game) as session:
        session.start_manager(args.wm)
        window = main_and_about(session, args, strict, lambda w: activate_main(session, w, args.wm))
        board = Board.when_painted(session, window)

        activate_main(session, window, args.wm)
        with Watch(session, args.watch, "Gagne") as watch:
            session.menu_key("alt+f", "v")
            finished = wait_for(lambda: session.find_window("Gagne"), 5, "the window 'Gagne' after Alt+F, V")
            check_place(session, watch, finished, "the finished shape's window", lambda _: (336, 188, 409, 361), strict)
        session.key("Return")
        wait_for(lambda: session.find_window("Gagne") is None, 5, "the finished shape's window to close on Return")

        activate_main(session, window, args.wm)
        win(session, board, args.watch, args.wm)
        activate_main(session, window, args.wm)
        session.quit_game()


if __name__ == "__main__":
    run(main)
