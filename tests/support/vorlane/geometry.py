# geometry.py: geometry_watch, the test's own X client that sees every geometry a window takes
# from its mapping on and when content is first drawn into it.
import select
import subprocess
import time

from vorlane.processes import Failure, check, log, spawn, stop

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

    def record(self):
        """Once the watch is over: the client geometries seen, (ms since mapping, x, y, w, h), and the
        content drawings, (ms, index of the geometry the client had then)."""
        geometries, paints = [], []
        while (line := self._line(WATCH_MS / 1000 + 20)) != "end":
            kind, *values = line.split()
            if kind == "geometry":
                geometries.append(tuple(map(int, values)))
            elif kind == "paint":
                paints.append(tuple(map(int, values)))
            else:
                log(f"{self.title!r}: {line}")
        self.process.wait(timeout=5)
        return geometries, paints
