# launcher.py: a desktop launcher read as a desktop menu reads it, and the game started from it.
import os

from vorlane.processes import check, log, wait_for
from vorlane.soundserver import PulseServer, Recorder
from vorlane.xsession import Session


def desktop_entry(path):
    """The [Desktop Entry] group of a launcher, with its strings unescaped."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as launcher:
        for line in launcher.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            key, _, value = line.partition("=")
            if group == "[Desktop Entry]":
                check(key not in entry, f"{path}: {key} is set twice")
                entry[key] = unescape(value)
    return entry


def unescape(value):
    out, chars = [], iter(value)
    for c in chars:
        if c == "\\":
            c = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(next(chars, ""), None)
            check(c is not None, f"a bad escape in {value!r}")
        out.append(c)
    return "".join(out)


def command_line(exec_value):
    """The arguments an Exec line runs; a launcher for this game takes no field codes."""
    arguments, current, quoted, chars = [], None, False, iter(exec_value)
    for c in chars:
        if c == "%":
            check(next(chars, "") == "%", f"Exec has a field code: {exec_value!r}")
        elif c == '"':
            quoted, current = not quoted, current or ""
            continue
        elif quoted and c == "\\":
            c = next(chars, "")
            check(c != "" and c in '"`$\\', f"Exec escapes {c!r} inside quotes: {exec_value!r}")
        elif not quoted and c == " ":
            if current is not None:
                arguments.append(current)
            current = None
            continue
        current = (current or "") + c
    check(not quoted, f"Exec has an open quote: {exec_value!r}")
    return arguments + ([current] if current is not None else [])


def run_from_launcher(entry, argv):
    """Starts the game as a desktop menu does: the launcher's command, in the launcher's folder."""
    with Session(argv[0], window_manager=True) as session:
        # A sound server of the session's own, reached through its runtime folder: the chime
        # heard at start shows that the game found ding.wav in the folder the launcher started it in.
        server = PulseServer(session.dir, session.env["XDG_RUNTIME_DIR"])
        recorder = None
        try:
            server.start()
            recorder = Recorder(server, os.path.join(session.dir, "heard.raw"), (440,))
            recorder.wait_ready()
            window = session.start_game(command=argv, cwd=entry["Path"])
            wm_class = session.x("xprop", "-id", str(window), "WM_CLASS").split("=", 1)[-1].strip()
            check(wm_class.split(", ")[-1] == f'"{entry.get("StartupWMClass")}"',
                  f"the window's class is {wm_class}, the launcher says StartupWMClass={entry.get('StartupWMClass')}")
            wait_for(lambda: recorder.sounds(), 10, "the chime from ding.wav in the launcher's folder")
            log("the installed game shows its window and plays its chime")
            session.menu_key("alt+f", "q")
            code = session.wait_exit()
            check(code == 0, f"Fichier > Quitter ended the installed game with exit code {code}")
        finally:
            if recorder:
                recorder.stop()
            server.stop()
