# test_install.py: installs the game into a scratch prefix and starts it from its launcher, as a desktop menu would.
"""Checks every installed file, the manual pages, the launcher's Exec and Path, the AppStream data's
links to the launcher, and then runs the installed game from the launcher under Xvfb (the
end-to-end helpers): in the launcher's folder it must find and play its chime, show its window
and quit with 0.

The prefix holds a space, so the launcher's quoting is tried too.
"""

import argparse
import contextlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from vorlane_e2e import SKIP, Session, die_with_parent, check, log, missing_tools, run, wait_for  # noqa: E402
# After vorlane_e2e, which puts tests/support on the path.
from soundserver import PulseServer, Recorder, missing_sound_tools  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)
SOUNDS = ("ding.wav", "melodie.wav")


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


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_files(prefix, listed, app_id, bindir, datadir, mandir):
    share = os.path.join(prefix, datadir)
    game = os.path.join(prefix, bindir, "lesvorlane")
    folder = os.path.join(share, "lesvorlane")
    launcher = os.path.join(share, "applications", f"{app_id}.desktop")
    metainfo = os.path.join(share, "metainfo", f"{app_id}.metainfo.xml")
    icons = {size: os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", f"{app_id}.png")
             for size in ICON_SIZES}
    pages = [os.path.join(prefix, mandir, lang, "man6", "lesvorlane.6") for lang in ("", "fr")]
    expected = {game, launcher, metainfo, *icons.values(), *pages, *(os.path.join(folder, s) for s in SOUNDS)}
    check(listed == expected, "the install manifest differs:\n  missing " + repr(sorted(expected - listed))
          + "\n  not expected " + repr(sorted(listed - expected)))
    missing = sorted(path for path in expected if not os.path.isfile(path))
    check(not missing, f"not installed: {missing}")
    check(os.access(game, os.X_OK), f"{game} is not executable")
    for sound in SOUNDS:
        with open(os.path.join(ROOT, "assets", sound), "rb") as a, open(os.path.join(folder, sound), "rb") as b:
            check(a.read() == b.read(), f"the installed {sound} differs from assets/{sound}")
    wrong = [f"{path} is {png_size(path)}" for size, path in icons.items() if png_size(path) != (size, size)]
    check(not wrong, "icons of the wrong size: " + "; ".join(wrong))
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = f.read().replace("\\-", "-")
        # Written for this prefix when installing, not for the one configured.
        check(f'.I "{game}"' in text and f'.IR "{folder}" ,' in text,
              f"{page} does not name the installed game {game!r} and its folder {folder!r}")
    log(f"installed: the game, {len(SOUNDS)} sounds, the launcher, {len(icons)} icons, the AppStream data,"
        f" {len(pages)} manual pages")

    entry = desktop_entry(launcher)
    argv = command_line(entry.get("Exec", ""))
    check(argv == [game], f"the launcher runs {argv}, expected [{game!r}]")
    check(entry.get("Path") == folder, f"the launcher starts in {entry.get('Path')!r}, expected {folder!r}")
    check(entry.get("Icon") == app_id, f"the launcher's icon is {entry.get('Icon')!r}, expected {app_id!r}")
    log(f"the launcher runs {argv} in {folder!r}")

    component = ElementTree.parse(metainfo).getroot()
    check(component.findtext("id") == app_id, f"the AppStream id is {component.findtext('id')!r}")
    launchables = [(e.get("type"), e.text) for e in component.findall("launchable")]
    check(launchables == [("desktop-id", os.path.basename(launcher))],
          f"the AppStream data launches {launchables}, the launcher is {os.path.basename(launcher)}")
    return launcher, entry, argv


class LauncherSession(Session):
    """Starts the game as a desktop menu does: the launcher's command, in the launcher's folder."""

    def __init__(self, argv, folder):
        super().__init__(argv[0], window_manager=True)
        self.argv, self.folder = argv, folder

    def start_game(self):
        with open(os.path.join(self.dir, "game.log"), "wb") as output:
            self.game = subprocess.Popen(self.argv, cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=output, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        return wait_for(lambda: self._alive() and self.find_window("Vorlane"), 20, "the window 'Vorlane'")


def run_from_launcher(entry, argv):
    with LauncherSession(argv, entry["Path"]) as session:
        # A sound server of the session's own, reached through its runtime folder: the chime
        # heard at start shows that the game found ding.wav in the folder the launcher started it in.
        server = PulseServer(session.dir, session.env["XDG_RUNTIME_DIR"])
        recorder = None
        try:
            server.start()
            recorder = Recorder(server, os.path.join(session.dir, "heard.raw"), (440,))
            recorder.wait_ready()
            window = session.start_game()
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--datadir", required=True)
    parser.add_argument("--mandir", required=True)
    parser.add_argument("--validate", default="", help="desktop-file-validate, if there is one")
    args = parser.parse_args()
    if any(os.path.isabs(d) for d in (args.bindir, args.datadir, args.mandir)):
        log("SKIP: an absolute install folder would install outside the scratch prefix")
        raise SystemExit(SKIP)

    scratch = tempfile.mkdtemp(prefix="vorlane-install-")
    # Installing replaces the build's list of installed files, by which a real install is removed again.
    manifest = os.path.join(args.build, "install_manifest.txt")
    kept = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as f:
            kept = f.read()
    try:
        prefix = os.path.join(scratch, "a prefix")
        result = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, f"cmake --install failed ({result.returncode}):\n{result.stdout}{result.stderr}")
        with open(manifest, encoding="utf-8") as f:
            listed = set(f.read().splitlines())
        launcher, entry, argv = check_files(prefix, listed, args.app_id, args.bindir, args.datadir,
                                            args.mandir)
        if args.validate:
            result = subprocess.run([args.validate, launcher], capture_output=True, text=True, timeout=20)
            check(result.returncode == 0 and not result.stdout.strip(),
                  f"desktop-file-validate on the installed launcher:\n{result.stdout}{result.stderr}")

        if missing := missing_tools(["openbox"]) + missing_sound_tools():
            log(f"SKIP: the files are right, but running the game needs {', '.join(missing)}")
            raise SystemExit(SKIP)
        run_from_launcher(entry, argv)
    finally:
        if kept is None:
            with contextlib.suppress(FileNotFoundError):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(kept)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    run(main)
