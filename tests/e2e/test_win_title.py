# test_win_title.py: the win box shows its whole title, "lesvorlane", in the window manager's
# title bar. What the manager draws for that title is learnt from a wide window of its own
# (xmessage), titled "lesvorlane" and then blank: the pixels that change are the title's. The
# box's title bar must hold exactly those pixels somewhere; a cut title ("lesvorla…") does not.
import argparse

from vorlane.processes import Failure, check, log, run, skip_without, stop, wait_for
from vorlane.xsession import SCREEN_H, SCREEN_W, Board, Session, missing_manager, missing_tools

TITLE = "lesvorlane"


def titled(session, cls):
    """The visible window of that instance name (WM_CLASS) titled TITLE, or None: mutter 48's frames
    are windows of a client of its own, titled as the windows they frame."""
    found = [w for w in session.x("xdotool", "search", "--onlyvisible", "--classname", f"^{cls}$", strict=False).split()
             if session.x("xdotool", "getwindowname", w, strict=False).rstrip("\n") == TITLE]
    check(len(found) <= 1, f"{len(found)} visible windows of {cls} are titled {TITLE!r}")
    return int(found[0]) if found else None


def title_bar(session, shot, window):
    """The rows of the frame above the client: (x, y, w, h) on the screen."""
    x, y, w, _ = session.seen_outer(window)
    return x, y, w, session.info(window)["y"] - y


def pixels(shot, box):
    x, y, w, h = box
    rows = shot.region(x, y, w, h)
    return [[tuple(row[i:i + 3]) for i in range(0, len(row), 3)] for row in rows]


def drawn_title(session, reference):
    """The title's pixels as the manager draws them in an active window's title bar:
    [(dx, dy, colour)] from the top-left of their bounds, and that top's row in the bar."""
    def active():
        return session.x("xdotool", "getactivewindow", strict=False).strip() == str(reference)

    session.xdo("windowactivate", reference)
    wait_for(active, 5, "the reference window to become active")
    box = wait_for(lambda: (bar := title_bar(session, None, reference))[3] > 0 and bar, 5,
                   "the reference window's title bar")

    def settled(unlike=None):
        # Two shots alike: no fading in or out.
        a, b = pixels(session.shot(), box), pixels(session.shot(), box)
        return a == b and a != unlike and a

    def named(name, unlike):
        """The bar drawn anew for that name, or None if it does not change in 5 s."""
        # As UTF8_STRING, as toolkits name windows: mutter 48 follows a STRING _NET_WM_NAME only once.
        session.x("xprop", "-id", str(reference), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", name)
        try:
            return wait_for(lambda: settled(unlike), 5, f"the title bar drawn for the name {name!r}")
        except Failure:
            return None

    def measured():
        # The bar may change for more than its title (KWin and mutter on a loaded machine draw the
        # active frame late): a measure counts when naming the window back gives the titled bar again.
        titled = wait_for(settled, 10, "the reference window's title bar to settle")
        blank = named(" ", titled)
        return blank and named(TITLE, blank) == titled and (titled, blank)

    titled, blank = wait_for(measured, 30, "a title bar that changes with its title alone")
    changed = [(x, y) for y, row in enumerate(titled) for x, colour in enumerate(row) if blank[y][x] != colour]
    x0, y0 = min(x for x, _ in changed), min(y for _, y in changed)
    x1 = max(x for x, _ in changed)
    log(f"the manager draws {TITLE!r} {x1 - x0 + 1} pixels wide, {len(changed)} pixels, in a title bar {box[3]} high")
    return [(x - x0, y - y0, titled[y][x]) for x, y in changed], y0


def find(bar, title, top, tolerance=24):
    """Whether the title's pixels lie somewhere in the bar, within a few rows of where they did."""
    width = max(dx for dx, _, _ in title) + 1
    height = max(dy for _, dy, _ in title) + 1
    for oy in range(max(0, top - 3), min(len(bar) - height, top + 3) + 1):
        for ox in range(0, len(bar[0]) - width + 1):
            if all(max(abs(a - b) for a, b in zip(bar[oy + dy][ox + dx], colour)) <= tolerance
                   for dx, dy, colour in title):
                return ox, oy
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--wm", required=True)
    args = parser.parse_args()
    skip_without(missing_tools(["xmessage"]) + missing_manager(args.wm))

    with Session(args.game) as session:
        session.start_manager(args.wm)
        reference = session.spawn(["xmessage", "-title", TITLE, "-geometry", "600x60+40+40", "-name", "reference",
                                   "a wide window"], "xmessage.log")
        try:
            ref = wait_for(lambda: titled(session, "reference"), 10, "the reference window")
            title, top = drawn_title(session, ref)
        finally:
            stop(reference, "xmessage")

        window = session.start_game()
        # KWin may move the window after it maps: the board is looked for where it ends.
        session.wait_centred(window)
        board = Board.when_painted(session, window, timeout=20)
        board.solve()
        box = wait_for(lambda: titled(session, "lesvorlane"), 5, "the win box")
        wait_for(lambda: session.x("xdotool", "getactivewindow", strict=False).strip() == str(box), 5,
                 "the win box to become active")
        x, y, w, h = session.seen_outer(box)
        log(f"the win box: {w} x {h} at ({x}, {y})")

        def shows():
            bar = title_bar(session, None, box)
            return bar[3] > 0 and find(pixels(session.shot(), bar), title, top)

        try:
            at = wait_for(shows, 5, "the whole title in the win box's title bar")
        except Failure:
            raise Failure(f"the win box ({w} x {h}) does not show its title {TITLE!r} whole") from None
        log(f"the whole title at x {at[0]} of the box's title bar")
        # Still centred, by its new size.
        check(abs(x - (SCREEN_W - w) // 2) <= 1 and abs(y - (SCREEN_H - h) // 2) <= 1,
              f"the win box ({w} x {h}) at ({x}, {y}) is not centred on the screen")
        session.key("Return")
        wait_for(lambda: titled(session, "lesvorlane") is None, 5, "the win box to close on Return")
        session.quit_game()


if __name__ == "__main__":
    run(main)
