# xsession.py: a private X server and session bus, an optional window manager and the game, driven with xdotool.
"""Everything a session starts is stopped when it ends, also on failure."""

import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import time

from vorlane import layout
from vorlane.cards import CARDS, MAROON, WHITE, solving_moves
from vorlane.processes import Failure, check, log, missing, read_line, spawn, stop, wait_for

# The screen of the session's own X server: the harness's choice, not the game's.
SCREEN_W, SCREEN_H = 1280, 1024
# The main window's outer size as the game describes it, written here apart from its description
# on purpose: the tests hold the window on screen to it, which a wrong description must fail.
# Where the board and the total lie, which the tests only aim at, comes from the description
# (vorlane.layout).
OUTER_W, OUTER_H = 760, 700

TOOLS = ["Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert", "dbus-daemon"]

_LIB = "/usr/lib/x86_64-linux-gnu"

# The window managers a session can start (start_manager): the command, and what it needs
# beyond it. The desktops' own run as on a player's machine, with their default settings
# (the configuration folder is empty): mutter as GNOME's X11 session runs it, KWin with its
# Breeze decoration, xfwm4 with its compositor.
MANAGERS = {
    "openbox": (["openbox", "--sm-disable"], []),
    "icewm": (["icewm", "--replace"], []),
    "twm": (["twm"], []),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], []),
    # Breeze: KWin 5's decoration plugin (Debian 12), or Plasma 6.3's (Debian 13).
    "kwin": (["kwin_x11", "--replace"], [(f"{_LIB}/qt5/plugins/org.kde.kdecoration2/breezedecoration.so",
                                          f"{_LIB}/qt6/plugins/org.kde.kdecoration3/org.kde.breeze.so")]),
    "xfwm4": (["xfwm4", "--replace"], []),
}


def missing_tools(extra=()):
    return missing([*TOOLS, *extra])


def missing_manager(name):
    """What a window manager of MANAGERS needs and this machine lacks. A tuple among its files
    names the places where releases put one file: any one of them will do."""
    command, files = MANAGERS[name]
    alternatives = [f if isinstance(f, tuple) else (f,) for f in files]
    return missing([command[0]]) + [" or ".join(f) for f in alternatives
                                    if not any(os.path.exists(path) for path in f)]


def _linear(channel):
    c = channel / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def contrast(a, b):
    """WCAG 2's contrast of two (r, g, b) colours: 1 (the same luminance) to 21 (black on white)."""
    la, lb = (0.2126 * _linear(r) + 0.7152 * _linear(g) + 0.0722 * _linear(b) for r, g, b in (a, b))
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


READABLE = 4.5  # the least contrast at which ordinary text reads


class Shot:
    """A screenshot of the whole screen, 8 bits a channel."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise Failure("the screenshot is not an 8-bit PPM")
        self.ppm = ppm
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        rows = []
        for row in range(y, y + h):
            i = (row * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return rows

    def text_contrast(self, box):
        """(contrast, text colour, ground colour) of a box of text: the ground is the most frequent
        colour of its middle row (a button's face is a vertical gradient, even along a row), the
        text the colour standing out most from it (where a glyph's stem covers whole pixels)."""
        x, y, w, h = box
        middle = self.region(x, y + h // 2, w, 1)[0]
        row = [tuple(middle[i:i + 3]) for i in range(0, len(middle), 3)]
        ground = max(set(row), key=row.count)
        colours = {tuple(line[i:i + 3]) for line in self.region(x, y, w, h) for i in range(0, len(line), 3)}
        text = max(colours, key=lambda c: contrast(c, ground))
        return contrast(text, ground), text, ground

    def save_png(self, path, box):
        """Writes the box (x, y, w, h) as a PNG, atomically: another run may read the folder."""
        x, y, w, h = box
        partial = f"{path}.{os.getpid()}.part"
        subprocess.run(["convert", "ppm:-", "-crop", f"{w}x{h}+{x}+{y}", "+repage", f"png:{partial}"],
                       input=self.ppm, check=True, capture_output=True, timeout=20)
        os.replace(partial, path)


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to those a grab is read with.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Grabber:
    """The test's own connection to the display, for small grabs: a box of the screen costs one
    round trip to the server, where a screenshot is a process and the whole screen. What a
    sampling test counts then depends on the box it reads, not on the machine's pace."""

    _ZPIXMAP = 2

    def __init__(self, display):
        self._x = ctypes.CDLL("libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x.XGetImage.restype = ctypes.POINTER(_XImage)
        self._x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on a failed request; a failed grab is a null image.
        self._on_error = _X_ERROR_HANDLER(lambda _display, _event: 0)
        self._x.XSetErrorHandler(self._on_error)
        self._display = self._x.XOpenDisplay(display.encode())
        check(self._display, f"no connection to the display {display}")
        self._root = self._x.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def box(self, x, y, w, h):
        """The screen's pixels in the box as the server holds them, row after row."""
        image = self._x.XGetImage(self._display, self._root, x, y, w, h, ctypes.c_ulong(-1).value, self._ZPIXMAP)
        check(image, f"the display gave no picture of the box {x, y, w, h}")
        try:
            i = image.contents
            data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            row = w * i.bits_per_pixel // 8
            return b"".join(data[r * i.bytes_per_line:r * i.bytes_per_line + row] for r in range(i.height))
        finally:
            self._x.XDestroyImage(image)


class SessionBus:
    """A D-Bus session bus of the session's own: nothing the game does autolaunches another one.
    The first ask for org.a11y.Bus on it starts the accessibility bus."""

    def __init__(self, folder, env):
        read_end, write_end = os.pipe()
        try:
            self.daemon = spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                                 f"--print-address={write_end}", f"--address=unix:path={os.path.join(folder, 'bus')}"],
                                env, folder, pass_fds=[write_end])
            os.close(write_end)
            write_end = None
            self.address = read_line(read_end, 20, "the session bus's address")
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def stop(self):
        # The accessibility bus launcher ends, and its bus with it, once the session bus is gone.
        stop(self.daemon, "dbus-daemon")


class Session:
    """Xvfb (with a free display number), a session bus, optionally openbox, and the game.
    With server="weston": weston, headless, and its Xwayland in place of Xvfb, which weston's own
    window manager manages; with server="mutter" or "kwin": that compositor's Wayland session,
    headless, and its Xwayland, which it manages itself, as in GNOME's or Plasma's Wayland session."""

    def __init__(self, game, window_manager=False, server="xvfb", screen=(SCREEN_W, SCREEN_H)):
        self.game_path = os.path.abspath(game)
        self.window_manager = window_manager
        self.server = server
        self.screen = screen
        self.xvfb = self.bus = self.wm = self.game = None
        self.display = None
        self.wayland_display = None  # the compositor's socket, with server="mutter" or "kwin"
        self.env = None
        self.last_press = (0.0, (-100, -100))

    # --- life cycle -------------------------------------------------------------------------

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="vorlane-e2e-")
        try:
            self._start_x()
            if self.bus is None:
                self.bus = SessionBus(self.dir, self.env)
                self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            if self.window_manager:
                self.start_wm()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        stop(self.game, "the game")
        stop(self.wm, "the window manager")
        if self.bus:
            self.bus.stop()
        stop(self.xvfb, "the X server")
        game_log = os.path.join(self.dir, "game.log")
        if exc and exc[0] is not None and os.path.exists(game_log):
            with open(game_log, errors="replace") as f:
                text = f.read().strip()
            if text:
                log("--- the game's output ---\n" + text)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def spawn(self, command, log_name, env=None, cwd=None, **options):
        with open(os.path.join(self.dir, log_name), "wb") as output:
            return spawn(command, env or self.env, cwd or self.dir, output, **options)

    def _start_x(self):
        if self.server == "weston":
            self._start_weston()
            return
        if self.server in ("mutter", "kwin"):
            self._start_compositor()
            return
        read_end, write_end = os.pipe()
        try:
            self.xvfb = self.spawn(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
                 "-nolisten", "tcp", "-noreset"], "xvfb.log", env=dict(os.environ), pass_fds=[write_end])
            os.close(write_end)
            write_end = None
            self.display = ":" + read_line(read_end, 20, "Xvfb's display number")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self._session_env()
        log(f"Xvfb on {self.display}")

    def _session_env(self):
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "DBUS_", "AT_SPI_", "PULSE_", "WAYLAND_"))}
        env.update(QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        if self.display:
            env["DISPLAY"] = self.display
        env.pop("XAUTHORITY", None)
        self.env = env

    def _start_weston(self):
        self._session_env()
        self.env.pop("DISPLAY", None)
        self.xvfb = self.spawn(["weston", "--backend=headless-backend.so", "--xwayland", "--socket=vorlane-weston",
                                "--idle-time=0", f"--width={self.screen[0]}", f"--height={self.screen[1]}"], "weston.log")
        said = os.path.join(self.dir, "weston.log")

        def display():
            check(self.xvfb.poll() is None, f"weston exited with {self.xvfb.returncode}")
            with open(said, errors="replace") as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
            return found and found.group(1)

        self.display = wait_for(display, 20, "weston's Xwayland to listen")
        self.env["DISPLAY"] = self.display
        # Xwayland starts at the first client; weston's window manager for X clients with it.
        wait_for(self.wm_check_window, 20, "weston's window manager on Xwayland")
        log(f"weston with Xwayland on {self.display}")

    def _start_compositor(self):
        """mutter's or KWin's Wayland session, headless, with the Xwayland it manages itself."""
        self._session_env()
        self.env.pop("DISPLAY", None)
        # A compositor of a desktop session: on the session's bus.
        self.bus = SessionBus(self.dir, self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        # mutter starts its Xwayland only where the sockets' folder can be written (a fresh /tmp
        # in a root has none). Both tell the display and its authority only to the programs they
        # start: this one writes them down; mutter's waits, since mutter ends with it, KWin's
        # ends, since KWin starts it in a session of its own, out of the compositor's group.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
        told = os.path.join(self.dir, "xwayland-display")
        script = os.path.join(self.dir, "tell-display.sh")
        with open(script, "w") as f:
            f.write(f'echo "$WAYLAND_DISPLAY" > "{told}-wayland" && '
                    f'echo "$DISPLAY $XAUTHORITY" > "{told}.new" && mv "{told}.new" "{told}"'
                    + (" && exec sleep 3600\n" if self.server == "mutter" else "\n"))
        width, height = self.screen
        command = {
            "mutter": ["mutter", "--wayland", "--headless", "--virtual-monitor", f"{width}x{height}", "--", "sh", script],
            "kwin": ["kwin_wayland", "--virtual", "--xwayland", f"--width={width}", f"--height={height}",
                     "--no-lockscreen", "--no-global-shortcuts", f"sh {script}"],
        }[self.server]
        self.xvfb = self.spawn(command, f"{self.server}.log")

        def display():
            check(self.xvfb.poll() is None, f"{self.server} exited with {self.xvfb.returncode}")
            if os.path.exists(told):
                with open(told) as f:
                    return f.read().split() or None
            return None

        found = wait_for(display, 20, f"{self.server}'s Xwayland display")
        self.display = found[0]
        self.env["DISPLAY"] = self.display
        if len(found) > 1:
            self.env["XAUTHORITY"] = found[1]
        with open(told + "-wayland") as f:
            self.wayland_display = f.read().strip()
        wait_for(self.wm_check_window, 20, f"{self.server}'s window manager on Xwayland")
        log(f"{self.server}'s Wayland session with Xwayland on {self.display}")

    def wm_check_window(self):
        out = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", strict=False)
        return out.split()[-1] if "window id" in out else None

    def start_wm(self, replace=False, log_name="openbox.log"):
        """openbox, with the system's default configuration (XDG_CONFIG_HOME is empty); waits until it
        manages the screen (with replace, until the old one has gone)."""
        old, before = self.wm, self.wm_check_window()
        if not replace:
            # A window manager that died leaves its check window's id on the root; the next one
            # may get the same X client slot, and so the same id: only a fresh property tells.
            self.x("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK")
            before = None
        self.wm = self.spawn(["openbox", "--sm-disable"] + (["--replace"] if replace else []), log_name)
        if replace and old is not None:
            try:
                old.wait(timeout=10)
            except subprocess.TimeoutExpired:
                stop(old, "the old openbox")
                raise Failure("the old openbox still ran 10 s after --replace") from None
        wait_for(lambda: self.wm.poll() is not None or self.wm_check_window() not in (None, before),
                 10, "openbox to manage the screen")
        check(self.wm.poll() is None, f"openbox exited with {self.wm.returncode}")

    def start_manager(self, name):
        """One of MANAGERS; waits until it manages the screen. openbox as start_wm does."""
        if name == "openbox":
            self.start_wm()
            return
        self.x("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK")
        self.wm = self.spawn(MANAGERS[name][0], f"{name}.log")
        if name == "twm":
            # twm sets no property to wait for; it selects the root's redirection as it starts.
            wait_for(lambda: self.wm.poll() is not None
                     or "SubstructureRedirect" in self.x("xwininfo", "-root", "-events", strict=False),
                     20, "twm to manage the screen")
        else:
            wait_for(lambda: self.wm.poll() is not None or self.wm_check_window(), 20, f"{name} to manage the screen")
        check(self.wm.poll() is None, f"{name} exited with {self.wm.returncode}")

    def start_game(self, command=None, cwd=None, env=None, log_name="game.log", err=subprocess.STDOUT,
                   interval=0.05):
        """Starts the game (by default in the session's folder, where no sound file lies) and waits
        for its main window; sets started and shown (monotonic times)."""
        self.started = time.monotonic()
        self.game = self.spawn(command or [self.game_path], log_name, env=env, cwd=cwd, err=err)
        window = wait_for(lambda: self._alive() and self.find_window("Vorlane"), 20, "the window 'Vorlane'",
                          interval=interval)
        self.shown = time.monotonic()
        return window

    def _alive(self):
        check(self.game.poll() is None, f"the game exited early with {self.game.returncode}")
        return True

    def wait_exit(self, timeout=10):
        try:
            return self.game.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the game still runs {timeout} s later") from None

    # --- X queries ---------------------------------------------------------------------------

    def x(self, *args, strict=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=20)
        if strict and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def xdo(self, *args):
        self.x("xdotool", *[str(a) for a in args])

    def find_window(self, title):
        """The game's visible client window with this exact title, or None. Only the game's own count:
        mutter 48 draws frames in a client of its own (mutter-x11-frames) whose windows bear the title too."""
        found = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", strict=False)
        ids = sorted(set(map(int, found.split())) & self.game_windows())
        check(len(ids) <= 1, f"{len(ids)} visible windows of the game are titled {title!r}")
        return ids[0] if ids else None

    def game_windows(self):
        """Every visible window of the game, menus included."""
        return set(map(int, self.x("xdotool", "search", "--onlyvisible", "--class", "lesvorlane",
                                   strict=False).split()))

    def info(self, window):
        out = self.x("xwininfo", "-id", str(window))
        values = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(\S+)", out, re.M))
        return {
            "x": int(values["Absolute upper-left X"]), "y": int(values["Absolute upper-left Y"]),
            "w": int(values["Width"]), "h": int(values["Height"]), "border": int(values["Border width"]),
            "mapped": values["Map State"],
        }

    def wait_settled(self, window, timeout=10):
        """Waits until the window stays where it is, seen four times in a row 0.1 s apart: the game
        mends its first placement when the window manager's frame comes, which on a loaded machine
        can be after the window first showed, and the manager's focus comes with it."""
        places = []

        def settled():
            g = self.info(window)
            places.append((g["x"], g["y"]))
            return len(places) >= 4 and len(set(places[-4:])) == 1

        wait_for(settled, timeout, "the main window to stay where it is", interval=0.1)

    def frame(self, window):
        """The top-level window holding this client: the frame with a window manager, else itself."""
        while True:
            tree = self.x("xwininfo", "-tree", "-id", str(window))
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
            if parent == root:
                return window
            window = parent

    def outer(self, window):
        """Outer geometry (x, y, w, h) of a client window, frame included."""
        g = self.info(self.frame(window))
        return g["x"], g["y"], g["w"] + 2 * g["border"], g["h"] + 2 * g["border"]

    def frame_extents(self, window):
        """(left, right, top, bottom) as the window manager set them on a client, or None."""
        out = self.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", strict=False)
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(map(int, match.groups())) if match else None

    def seen_outer(self, window):
        """The outer geometry a player sees: the client and the frame the window manager says it drew
        (_NET_FRAME_EXTENTS; mutter's frame window also holds invisible borders to grab), else the frame window's."""
        extents = self.frame_extents(window)
        if extents is None:
            return self.outer(window)
        left, right, top, bottom = extents
        g = self.info(window)
        return g["x"] - left, g["y"] - top, g["w"] + left + right, g["h"] + top + bottom

    def wait_centred(self, window, timeout=20):
        """Waits until the window lies centred on the screen at its described outer size, as the
        player sees it (a manager that frames late moves it after it maps)."""
        expected = ((self.screen[0] - OUTER_W) // 2, (self.screen[1] - OUTER_H) // 2, OUTER_W, OUTER_H)
        seen = []
        try:
            wait_for(lambda: seen.append(self.seen_outer(window)) or seen[-1] == expected, timeout,
                     "the main window centred")
        except Failure:
            raise Failure(f"the main window lies at {seen[-1]}, not centred at {expected}") from None

    def grabber(self):
        """A Grabber on this session's display; close it when done."""
        return Grabber(self.display)

    def shot(self):
        return Shot(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                                   capture_output=True, check=True, timeout=20).stdout)

    def window_shot(self, window):
        """A window's own pixels (also where the root has none, as under a rootless Xwayland)."""
        return Shot(subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.env,
                                   capture_output=True, check=True, timeout=20).stdout)

    def wait_shows(self, what, problems, timeout=5):
        """Polls screenshots until problems(shot) lists nothing; fails with the last list."""
        last = []

        def fine():
            self._alive()
            last[:] = problems(self.shot())
            return not last

        try:
            wait_for(fine, timeout, what)
        except Failure:
            raise Failure(f"{what}:\n  " + "\n  ".join(last)) from None

    # --- input -------------------------------------------------------------------------------

    def before_press(self, x, y):
        # Two presses close together in time and place make a double click.
        when, (px, py) = self.last_press
        if abs(px - x) < 16 and abs(py - y) < 16:
            time.sleep(max(0.0, when + 0.6 - time.monotonic()))

    def click(self, x, y, button=1):
        self.before_press(x, y)
        self.xdo("mousemove", x, y, "sleep", 0.05, "click", button)
        self.last_press = (time.monotonic(), (x, y))

    def press(self, x, y, button=1):
        self.before_press(x, y)
        self.xdo("mousemove", x, y, "sleep", 0.05, "mousedown", button)
        self.last_press = (time.monotonic(), (x, y))

    def move_in_steps(self, start, end, steps=6):
        args = []
        for i in range(1, steps + 1):
            args += ["mousemove", start[0] + (end[0] - start[0]) * i // steps,
                     start[1] + (end[1] - start[1]) * i // steps, "sleep", 0.03]
        self.xdo(*args)

    def release(self, button=1):
        self.xdo("mouseup", button)

    def key(self, *keys):
        self.xdo("key", *keys)

    def activate_main(self, window):
        """A click on a blank spot right of the board makes the main window the active one."""
        client = self.info(window)
        self.click(client["x"] + client["w"] - 10, client["y"] + client["h"] // 3)
        wait_for(lambda: self.x("xdotool", "getactivewindow").strip() == str(window), 5,
                 "the main window to become active on a click")

    def menu_key(self, menu_key, item_key):
        """Opens a menu by its access key, waits for it to show, then picks an item by its key."""
        before = self.game_windows()
        self.key(menu_key)
        wait_for(lambda: self.game_windows() - before, 5, f"the menu opened by {menu_key}")
        self.key(item_key)

    def quit_game(self):
        """Fichier > Quitter by the keyboard; the game must end with 0."""
        self.menu_key("alt+f", "q")
        code = self.wait_exit()
        check(code == 0, f"Fichier > Quitter ended the game with exit code {code}")


class Board:
    """Where the content and the board of the main window lie on the screen."""

    def __init__(self, session, window, menu_height, client=None, scale=1):
        """client: the client area's place ({"x", "y"}) where X cannot tell it (a Wayland window).
        scale: the game's QT_SCALE_FACTOR; board points are its pixels, the screen's are scale times finer."""
        self.session = session
        self.scale = scale
        self.window = window
        client = client or session.info(window)
        self.client_x, self.client_y = client["x"], client["y"]
        self.menu_height = menu_height
        self.content_x, self.content_y = self.client_x, self.client_y + menu_height

    @classmethod
    def when_painted(cls, session, window, client=None, timeout=5, scale=1):
        """Waits for the first picture, and finds the content under the menu bar by Panel11 at its start."""
        client = client or session.info(window)
        # Panel11's face begins one pixel (its bevel) under its top edge.
        left, top = layout.board()
        start = CARDS["Panel11"][1]
        x = client["x"] + scale * (left + start[0] + 10)

        def menu_height():
            shot = session.shot()
            for y in range(client["y"], min(client["y"] + 150 * scale, shot.height)):
                if shot.pixel(x, y) == MAROON:
                    return y - client["y"] - scale * (top + start[1] + 1) + 1  # + 1: zero is a height too
            return None

        height = wait_for(menu_height, timeout, "Panel11 (maroon) at its start, under the menu bar") - 1
        check(10 * scale <= height <= 60 * scale, f"a menu bar {height} px high is not believable")
        return cls(session, window, height, client, scale)

    def screen(self, bx, by):
        """A board point on the screen."""
        left, top = layout.board()
        return self.content_x + self.scale * (left + bx), self.content_y + self.scale * (top + by)

    def content(self, cx, cy):
        return self.content_x + self.scale * cx, self.content_y + self.scale * cy

    def card_centre(self, pos):
        """The screen's pixel at a card's centre: at scale 2, half-way into a board pixel."""
        x, y = self.screen(*pos)
        middle = self.scale * CARDS.side // 2
        return x + middle, y + middle

    def face_samples(self, pos):
        """Screen points on a card's face at pos that miss its number and its neighbours' edges."""
        return [self.screen(pos[0] + dx, pos[1] + dy) for dx, dy in ((10, 10), (62, 10), (10, 62), (62, 62))]

    def card_mismatches(self, shot, pos, colour, what):
        return [f"{what}: screen {p} is {shot.pixel(*p)}, expected {colour}"
                for p in self.face_samples(pos) if shot.pixel(*p) != colour]

    def total_pixels(self, shot):
        x, y, w, h = layout.total()
        return b"".join(shot.region(*self.content(x, y), self.scale * w, self.scale * h))

    def white_mismatches(self, shot, box, step=8, what="area"):
        """Non-white pixels in a board box (x0, y0, x1, y1), sampled every step pixels."""
        x0, y0, x1, y1 = box
        bad = []
        for by in list(range(y0, y1, step)) + [y1]:
            for bx in list(range(x0, x1, step)) + [x1]:
                p = self.screen(bx, by)
                if shot.pixel(*p) != WHITE:
                    bad.append(f"{what}: board ({bx}, {by}) = screen {p} is {shot.pixel(*p)}")
        return bad

    def drag_card(self, name, start, end, stops=(), button=1):
        """Presses the card at start in its middle, carries it to end in steps, and releases it there.
        stops: (board position, problems(shot)) where the card is held until the screen shows it right."""
        session = self.session
        grab = self.card_centre(start)
        target = self.card_centre(end)
        session.press(*grab, button=button)
        position = grab
        try:
            for stop_at, problems in stops:
                point = self.card_centre(stop_at)
                session.move_in_steps(position, point)
                position = point
                session.wait_shows(f"{name} held at board {stop_at}", problems)
            session.move_in_steps(position, target)
        finally:
            session.release(button)

    def solve(self):
        """Drags every card into the cross, waiting for each to show where it was dropped."""
        where = {name: start for name, (_colour, start, _slot) in CARDS.items()}
        for name, target, button in solving_moves():
            self.drag_card(name, where[name], target, button=button)
            self.session.wait_shows(f"{name} dropped at board {target}",
                                    lambda shot, name=name, target=target:
                                    self.card_mismatches(shot, target, CARDS[name][0], name))
            where[name] = target
