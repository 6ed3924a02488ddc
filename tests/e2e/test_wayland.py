# test_wayland.py: the game on a Wayland session.
"""--case no-plugin  without Qt's Wayland plugin the game opens its window on X11 (XWayland's place
                   here: an Xvfb) by itself and prints nothing. Where the plugin is installed it is
                   hidden from the game: its platform plugin folder is replaced, in a mount namespace
                   of the game's own (unshare), by a copy without the Wayland plugins.
--case native      with Qt's plugin, under weston, the win box, the About window and the finished
                   shape open over the game: they are transient for the main window, so weston keeps
                   them above it when the player clicks the main window (weston 10 places every
                   window at a random place, a transient one too). weston runs on the test's Xvfb
                   (its X11 back end), which gives it the pointer and keyboard xdotool drives, and
                   with its debug protocol, which tells its scene graph and what it sends the game.
--case over        on mutter 43's Wayland session with its Xwayland, qt6-wayland installed and no
                   platform asked for, as a Debian 12 GNOME player starts the game: About and the
                   finished shape open over the main window. mutter 43 opens a transient window in
                   the screen's top-left corner, whatever Qt asks, so the game takes X11 through the
                   Xwayland there, where it places them itself; they are found and measured on X.
--case kwin        the same on KWin's Wayland session, as a Plasma player starts the game: KWin
                   frames Wayland windows itself without telling their frame (the main window came
                   out 762 x 737 outside), so the game takes its Xwayland, where the main window has
                   its described outer size, centred, and the secondary windows open over it.
"""

import argparse
import glob
import os
import re
import shutil
import socket
import subprocess

from vorlane.cards import CARDS, solving_moves
from vorlane.processes import SKIP, Failure, check, log, missing, run, skip_without, spawn, stop, unrunnable, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, SCREEN_H, SCREEN_W, Board, Session, missing_tools

PLATFORMS = glob.glob("/usr/lib/*/qt6/plugins/platforms")
FINISHED_OUTER = (409, 361)  # the finished shape's window, as described


def wayland_plugins():
    return [path for folder in PLATFORMS for path in glob.glob(os.path.join(folder, "libqwayland-*.so"))]


def no_plugin(args):
    skip_without(missing_tools(["openbox"]))
    command = None
    with Session(args.game, window_manager=True) as session:
        if wayland_plugins():
            skip_without(missing(["unshare", "mount"]))
            folder = PLATFORMS[0]
            copy = os.path.join(session.dir, "platforms")
            os.mkdir(copy)
            for plugin in glob.glob(os.path.join(folder, "*.so")):
                if not os.path.basename(plugin).startswith("libqwayland-"):
                    shutil.copy(plugin, copy)
            command = ["unshare", "--mount", "--map-root-user", "sh", "-c",
                       'mount --bind "$1" "$2" && exec "$3"', "sh", copy, folder, session.game_path]
            probe = subprocess.run(command[:-1] + ["true"], capture_output=True, text=True, timeout=20)
            if probe.returncode != 0:
                log(f"SKIP: Qt's Wayland plugin is installed and cannot be hidden here: {probe.stderr.strip()}")
                raise SystemExit(SKIP)
            log(f"Qt's Wayland plugin hidden from the game: {folder} is a copy without it")
        runtime = session.env["XDG_RUNTIME_DIR"]
        name = "vorlane-wayland"
        compositor = listener = None
        if shutil.which("weston"):
            compositor = session.spawn(
                ["weston", "--backend=headless-backend.so", f"--socket={name}", "--idle-time=0"], "weston.log")
        else:
            # Without weston, a socket that only listens: the game must not need it.
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(os.path.join(runtime, name))
            listener.listen()
        try:
            wait_for(lambda: os.path.exists(os.path.join(runtime, name)), 20, f"the Wayland socket {name}")
            session.env.pop("QT_QPA_PLATFORM", None)
            session.env.update(XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=name)
            window = session.start_game(command)
            log(f"the main window maps on X ({session.display}) on a Wayland session without Qt's plugin")
            session.quit_game()
            with open(os.path.join(session.dir, "game.log"), errors="replace") as f:
                said = f.read()
            check(not said, f"the game printed on a Wayland session:\n{said}")
            log(f"nothing printed (compositor: {'weston' if compositor else 'a bare socket'}), window {window}")
        finally:
            stop(compositor, "weston")
            if listener:
                listener.close()


class Weston:
    """weston on the session's X server, and what its debug protocol tells."""

    def __init__(self, session, name):
        self.session = session
        self.env = dict(session.env, WAYLAND_DISPLAY=name)
        # No panel: a press weston took elsewhere once hit its terminal launcher, and a terminal
        # opened over the game.
        config = os.path.join(session.dir, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\nlocking=false\nanimation=none\nstartup-animation=none\n")
        # The pointer waits below weston's X window (which leaves the screen's last rows free) and
        # enters it with the first move: started under the pointer, weston now and then took the
        # first press elsewhere (2 of 6 runs; none in 7 so).
        session.xdo("mousemove", SCREEN_W // 2, SCREEN_H - 4)
        self.process = session.spawn(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--width={SCREEN_W}", f"--height={SCREEN_H - 16}",
             f"--socket={name}", "--idle-time=0", "--debug", f"--config={config}"], "weston.log")
        self.proto = None
        try:
            runtime = session.env["XDG_RUNTIME_DIR"]
            wait_for(lambda: self._alive() and os.path.exists(os.path.join(runtime, name)), 20,
                     f"weston's socket {name}")
            output = wait_for(lambda: re.search(r"^\s*(0x[0-9a-f]+) \"Weston Compositor", session.x(
                "xwininfo", "-root", "-children", strict=False), re.M), 20, "weston's output window")
            # Where weston's output lies on the X screen: its coordinates are the scene graph's.
            info = session.info(int(output.group(1), 16))
            self.origin = (info["x"], info["y"])
            self.proto_path = os.path.join(session.dir, "weston-proto.log")
            with open(self.proto_path, "wb") as out:
                self.proto = spawn(["weston-debug", "proto"], self.env, session.dir, out)
        except BaseException:
            self.stop()
            raise

    def _alive(self):
        check(self.process.poll() is None, f"weston exited with {self.process.returncode}")
        return True

    def windows(self):
        """[(title, (x0, y0, x1, y1), client area or None)] of every top-level window, topmost first,
        on the X screen."""
        text = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout
        found = []
        for m in re.finditer(r"role xdg_toplevel,.*?top-level window '(.*?)' of .*?\n\s*position: "
                             r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\n(?:\s*\[opaque: \((-?\d+), (-?\d+)\))?",
                             text):
            ox, oy = self.origin
            x0, y0, x1, y1 = (int(v) for v in m.group(2, 3, 4, 5))
            client = {"x": int(m.group(6)) + ox, "y": int(m.group(7)) + oy} if m.group(6) else None
            found.append((m.group(1), (x0 + ox, y0 + oy, x1 + ox, y1 + oy), client))
        return found

    def popups(self):
        text = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout
        return text.count("role xdg_popup")

    def file_menu(self, board, item_key):
        """Opens Fichier with a click on its title (Alt+F is lost on a slow game: the popup closes
        on the Alt release), waits for weston to show it, then picks an item by its key."""
        # The popup's grab may keep the release from the game: the popup itself is waited for.
        self.session.click(board.client_x + 25, board.client_y + board.menu_height // 2)
        wait_for(lambda: self.popups(), 10, "the menu Fichier on weston")
        self.session.key(item_key)

    def window(self, title):
        return next((w for w in self.windows() if w[0] == title), None)

    def releases(self):
        """How many button releases weston has sent the game."""
        with open(self.proto_path, errors="replace") as f:
            return len(re.findall(r"ev wl_pointer@\d+\.button\(\d+, \d+, \d+, 0\)", f.read()))

    def keyboard_enters(self):
        """The surfaces weston gave the keyboard to, in order (wl_surface@N); the first is the main window's."""
        with open(self.proto_path, errors="replace") as f:
            return re.findall(r"ev wl_keyboard@\d+\.enter\(\d+, (wl_surface@\d+)", f.read())

    def focus_main(self, client, size):
        """A click on a blank spot of the main window, and the wait until weston gives it the keyboard."""
        main = wait_for(lambda: self.keyboard_enters(), 10, "weston to give the main window the keyboard")[0]
        self.click(*outside((0, 0, 0, 0), client, size))
        wait_for(lambda: self.keyboard_enters()[-1] == main, 10, "the keyboard back to the main window on a click")

    def click(self, x, y):
        """A click, and the wait until weston has handled it (and raised what it raises for it)."""
        before = self.releases()
        self.session.click(x, y)
        wait_for(lambda: self.releases() > before, 10, f"weston to pass on the click at ({x}, {y})")

    def stop(self):
        stop(self.proto, "weston-debug")
        stop(self.process, "weston")


def outside(box, client, size):
    """A blank point of the main window's client area beside its board, outside box."""
    x0, y0, x1, y1 = box
    w, h = size
    for x in (client["x"] + w - 10, client["x"] + 6):
        for y in range(client["y"] + 80, client["y"] + h - 20, 40):
            if not (x0 - 4 <= x <= x1 + 4 and y0 - 4 <= y <= y1 + 4):
                return x, y
    raise Failure(f"no blank spot of the main window lies outside {box}")


def outer(window):
    """The outer size of a window as weston.windows() tells it."""
    _title, (x0, y0, x1, y1), _client = window
    return x1 - x0, y1 - y0


def stays_over(weston, title, main_client, main_size):
    """The window titled `title` is over the main window, and stays there when the main window is clicked."""
    seen = wait_for(lambda: weston.window(title), 10, f"the window {title!r} on weston")
    weston.click(*outside(seen[1], main_client, main_size))
    order = [w[0] for w in weston.windows()]
    check(title in order and "Vorlane" in order and order.index(title) < order.index("Vorlane"),
          f"after a click on the main window, {title!r} lies under it: topmost first {order}")
    log(f"{title!r} at {seen[1]} stays over the main window after a click on it (topmost first {order})")
    return seen


def native(args):
    skip_without(missing_tools() + missing(["weston", "weston-debug"]))
    if not wayland_plugins():
        log("SKIP: Qt's Wayland plugin (qt6-wayland) is not installed")
        raise SystemExit(SKIP)

    with Session(args.game) as session:
        weston = Weston(session, "vorlane-weston")
        try:
            env = dict(weston.env, XDG_SESSION_TYPE="wayland")
            if "ASAN_OPTIONS" in env:
                # Whole stacks, so that the sanitizer build's suppressions for Qt's Wayland plugin
                # (tests/lsan.supp) find the plugin's frames.
                env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
            env.pop("DISPLAY")
            # Asked for, as the case is the Wayland platform itself.
            env["QT_QPA_PLATFORM"] = "wayland"
            session.started = None
            session.game = session.spawn([session.game_path], "game.log", env=env)
            _title, main_box, client = wait_for(lambda: session._alive() and weston.window("Vorlane"), 20,
                                                "the main window 'Vorlane' on weston")
            check(client is not None, "weston tells no client area of the main window")
            # The described outer size, the decorations Qt draws itself included, once Qt knows them.
            try:
                _title, main_box, client = wait_for(lambda: (w := weston.window("Vorlane")) and w[2]
                                                    and outer(w) == (OUTER_W, OUTER_H) and w, 5,
                                                    "the main window at its described outer size")
            except Failure:
                raise Failure(f"the main window on weston is {outer(weston.window('Vorlane'))}, "
                              f"not its described outer size {OUTER_W} x {OUTER_H}") from None
            size = (main_box[2] - main_box[0], main_box[3] - main_box[1])
            log(f"the main window on weston at {main_box}, its client area from ({client['x']}, {client['y']})")
            board = Board.when_painted(session, None, client)

            where = {name: start for name, (_colour, start, _slot) in CARDS.items()}
            for name, target, _button in solving_moves():
                before = board.total_pixels(session.shot())
                board.drag_card(name, where[name], target)
                where[name] = target
                session.wait_shows(f"{name} dropped at board {target}: the total changes",
                                   lambda shot, before=before: [] if board.total_pixels(shot) != before
                                   else ["the total did not change"])
            _t, box, _c = stays_over(weston, "lesvorlane", client, size)
            # The box is modal: a click on it gives it the keyboard back (or presses OK), Return presses OK.
            weston.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
            if weston.window("lesvorlane"):
                session.key("Return")
            wait_for(lambda: not weston.window("lesvorlane"), 10, "the win box to close")

            weston.focus_main(client, size)
            session.key("alt+a")
            # weston leaves the keyboard with a transient window when its parent is clicked: its
            # button takes Return and hides it.
            for title, item in (("A propos.", None), ("Gagne", "v")):
                if item:
                    weston.focus_main(client, size)
                    weston.file_menu(board, item)
                _t, seen, _c = stays_over(weston, title, client, size)
                if title == "Gagne":
                    check(outer((title, seen, None)) == FINISHED_OUTER,
                          f"the finished shape's window on weston is {seen}, not {FINISHED_OUTER} outside")
                session.key("Return")
                wait_for(lambda title=title: not weston.window(title), 10, f"{title!r} to hide on Return")

            weston.focus_main(client, size)
            weston.file_menu(board, "q")
            code = session.wait_exit()
            check(code == 0, f"Fichier > Quitter on Wayland ended the game with exit code {code}")
            with open(os.path.join(session.dir, "game.log"), errors="replace") as f:
                said = f.read()
            check(not said, f"the game printed on Wayland:\n{said}")
        finally:
            stop(session.game, "the game")
            weston.stop()


def mutter_major():
    """mutter's major version, from `mutter --version` ("mutter 43.8")."""
    said = subprocess.run(["mutter", "--version"], capture_output=True, text=True, timeout=20).stdout
    found = re.search(r"mutter (\d+)\.", said)
    if not found:
        raise Failure(f"mutter --version said {said!r}")
    return int(found.group(1))


def inside(inner, outer_box):
    x, y, w, h = inner
    ox, oy, ow, oh = outer_box
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def over(args):
    skip_without(missing_tools(["mutter", "Xwayland"]))
    if not wayland_plugins():
        log("SKIP: Qt's Wayland plugin (qt6-wayland) is not installed: the game takes X11 anyway")
        raise SystemExit(SKIP)
    if mutter_major() != 43:
        log(f"SKIP: mutter {mutter_major()} places transient windows over their parent: the game stays on "
            "Wayland there, where no X query sees it")
        raise SystemExit(SKIP)
    with Session(args.game, server="mutter") as session:
        on_xwayland(session, "GNOME", "mutter 43 opens About in the screen's corner")


def kwin(args):
    skip_without(missing_tools(["kwin_wayland", "Xwayland"]) + unrunnable("kwin_wayland"))
    if not wayland_plugins():
        log("SKIP: Qt's Wayland plugin (qt6-wayland) is not installed: the game takes X11 anyway")
        raise SystemExit(SKIP)
    with Session(args.game, server="kwin") as session:
        on_xwayland(session, "KDE", "KWin frames the window without telling the game its size")


def on_xwayland(session, desktop, why):
    """The game started in the compositor's session with no platform asked for: its windows on the
    Xwayland, the main window at its described outer size, centred, the others over it."""
    env = dict(session.env, XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=session.wayland_display,
               XDG_CURRENT_DESKTOP=desktop)
    env.pop("QT_QPA_PLATFORM")
    try:
        window = session.start_game(env=env)
    except Failure as failure:
        raise Failure(f"the main window did not open on {session.server}'s Xwayland ({failure}): "
                      f"the game took Wayland, where {why}") from None
    centred = ((SCREEN_W - OUTER_W) // 2, (SCREEN_H - OUTER_H) // 2, OUTER_W, OUTER_H)
    main = wait_for(lambda: (m := session.seen_outer(window)) == centred and m, 5,
                    f"the main window at {centred}, its described outer size, centred")
    log(f"the main window on {session.server}'s Xwayland ({session.display}) at {main}")
    for title, keys in (("A propos.", ("alt+a",)), ("Gagne", ("alt+f", "v"))):
        session.activate_main(window)
        if len(keys) == 1:
            session.key(*keys)
        else:
            session.menu_key(*keys)
        shown = wait_for(lambda title=title: session.find_window(title), 5, f"the window {title!r}")
        seen = session.seen_outer(shown)
        check(inside(seen, main), f"{title!r} at {seen} does not lie over the main window at {main}")
        log(f"{title!r} at {seen}, over the main window")
        session.key("Return")
        wait_for(lambda title=title: session.find_window(title) is None, 5, f"{title!r} to close on Return")
    session.activate_main(window)
    session.quit_game()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--case", choices=["no-plugin", "native", "over", "kwin"], required=True)
    args = parser.parse_args()
    {"no-plugin": no_plugin, "native": native, "over": over, "kwin": kwin}[args.case](args)


if __name__ == "__main__":
    run(main)
