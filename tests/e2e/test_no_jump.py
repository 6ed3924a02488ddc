# test_no_jump.py: each window of the game maps at its final place and size, framed by a real
# window manager: from its first mapping on, its client area takes one geometry only. twm,
# which cannot tell a frame beforehand, checks the mend instead: one move, to the right place.
import argparse
import select
import subprocess
import time

from vorlane.processes import Failure, check, log, run, skip_without, spawn, stop, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, Board, Session, missing_tools

WATCH_MS = 2000


class Watch:
    """geometry_watch for one window title, started before the window exists."""

    def __init__(self, session, program, title):
        self.title = title
        self.process = spawn([program, title, str(WATCH_MS)], session.env, session.dir, out=subprocess.PIPE,
                             err=subprocess.DEVNULL)

    def __enter__(self):
        check(self._line(10) == "ready", f"geometry_watch did not start for {self.title!r}")
        return self

    def __exit__(self, *exc):
        stop(self.process, "geometry_watch")
        self.process.stdout.close()
        return False

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise Failure(f"geometry_watch gave nothing for {self.title!r} in {timeout} s")
            line = self.process.stdout.readline()
            if not line:
                raise Failure(f"geometry_watch for {self.title!r} ended early ({self.process.wait()})")
            return line.decode().strip()

    def geometries(self):
        """(ms since mapping, x, y, w, h) of every client geometry seen, once the watch is over."""
        seen = []
        while (line := self._line(WATCH_MS / 1000 + 20)) != "end":
            if line.startswith("samples"):
                log(f"{self.title!r}: {line}")
            else:
                seen.append(tuple(map(int, line.split())))
        self.process.wait(timeout=5)
        return seen


def centred(outer):
    x, y, w, h = outer
    return (max(0, (SCREEN_W - w) // 2), max(0, (SCREEN_H - h) // 2), w, h)


def check_one_geometry(session, watch, window, what, expected_outer, mended=False):
    seen = watch.geometries()
    allowed = 2 if mended else 1
    check(len(seen) <= allowed, f"{what} took {len(seen)} geometries after it mapped (ms, x, y, w, h): {seen}")
    client = session.info(window)
    check(seen[-1][1:] == (client["x"], client["y"], client["w"], client["h"]),
          f"{what} ended as {seen[-1][1:]} but lies at {client}")
    outer = session.outer(window)
    check(outer == expected_outer(outer), f"{what}'s outer geometry is {outer}, expected {expected_outer(outer)}")
    log(f"{what}: {len(seen)} geometries {[g[1:] for g in seen]}, outer {outer}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--wm", choices=["openbox", "icewm", "twm"], required=True)
    parser.add_argument("--watch", required=True)
    args = parser.parse_args()
    skip_without(missing_tools([args.wm]))

    with Session(args.game, window_manager=args.wm == "openbox") as session:
        if args.wm == "icewm":
            session.wm = session.spawn(["icewm", "--replace"], "icewm.log", env=session.env)
            wait_for(lambda: "window id" in session.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", strict=False),
                     10, "icewm to manage the screen")
        elif args.wm == "twm":
            # twm sets no property to wait for; it selects the root's redirection as it starts.
            session.wm = session.spawn(["twm"], "twm.log", env=session.env)
            wait_for(lambda: "SubstructureRedirect" in session.x("xwininfo", "-root", "-events", strict=False)
                     or session.wm.poll() is not None, 10, "twm to manage the screen")
            check(session.wm.poll() is None, f"twm exited with {session.wm.returncode}")

        with Watch(session, args.watch, "Vorlane") as watch:
            window = session.start_game()
            check_one_geometry(session, watch, window, "the main window",
                               lambda outer: centred((0, 0, OUTER_W, OUTER_H)), mended=args.wm == "twm")
        Board.when_painted(session, window)
        if args.wm == "twm":
            session.quit_game()
            return

        with Watch(session, args.watch, "A propos.") as watch:
            session.key("alt+a")
            about = wait_for(lambda: session.find_window("A propos."), 5, "the window 'A propos.' after Alt+A")
            check_one_geometry(session, watch, about, "the About window", centred)
        client = session.info(about)
        check((client["w"], client["h"]) == (306, 251), f"the About window's client area is {client}, not 306 x 251")

        session.activate_main(window)
        with Watch(session, args.watch, "Gagne") as watch:
            session.menu_key("alt+f", "v")
            finished = wait_for(lambda: session.find_window("Gagne"), 5, "the window 'Gagne' after Alt+F, V")
            check_one_geometry(session, watch, finished, "the finished shape's window",
                               lambda _: (336, 188, 409, 361))

        session.activate_main(window)
        session.quit_game()


if __name__ == "__main__":
    run(main)
