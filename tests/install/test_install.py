# test_install.py: installs the game into a scratch prefix and starts it from its launcher, as a desktop menu would.
"""Checks every installed file, the manual pages, the launcher's Exec and Path, the AppStream data's
links to the launcher, and then runs the installed game from the launcher under Xvfb: in the launcher's folder it must find and play its chime, show its window
and quit with 0.

The prefix holds a space, so the launcher's quoting is tried too.
"""

import argparse
import contextlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree

from vorlane.launcher import command_line, desktop_entry, run_from_launcher
from vorlane.processes import SKIP, check, log, run
from vorlane.soundserver import missing_sound_tools
from vorlane.xsession import missing_tools

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ICON_SIZES = (16, 32, 48, 64, 128, 256)
SOUNDS = ("ding.wav", "melodie.wav")


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_files(prefix, listed, app_id, bindir, datadir, mandir, libdir):
    share = os.path.join(prefix, datadir)
    game = os.path.join(prefix, bindir, "lesvorlane")
    # The audio engine, which the game's audio thread opens; the game's RUNPATH names its folder.
    engine = os.path.join(prefix, libdir, "lesvorlane", "libvorlane-audio.so")
    folder = os.path.join(share, "lesvorlane")
    launcher = os.path.join(share, "applications", f"{app_id}.desktop")
    metainfo = os.path.join(share, "metainfo", f"{app_id}.metainfo.xml")
    icons = {size: os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", f"{app_id}.png")
             for size in ICON_SIZES}
    pages = [os.path.join(prefix, mandir, lang, "man6", "lesvorlane.6") for lang in ("", "fr")]
    expected = {game, engine, launcher, metainfo, *icons.values(), *pages,
                *(os.path.join(folder, s) for s in SOUNDS)}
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
    runpath = subprocess.run(["readelf", "-d", game], capture_output=True, text=True, timeout=20).stdout
    names = re.findall(r"\(RUNPATH\)\s+Library runpath: \[(.*)\]", runpath)
    folders = [os.path.normpath(d.replace("$ORIGIN", os.path.dirname(game))) for d in names[0].split(":")] if names else []
    check(os.path.dirname(engine) in folders, f"the installed game's RUNPATH {names} does not name {os.path.dirname(engine)}")
    # The sound libraries are the engine's, loaded by the audio thread, not the program's before main.
    sound = {"libpulse.so.0", "libasound.so.2", "libsndfile.so.1"}
    needed = lambda path: set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", subprocess.run(
        ["readelf", "-d", path], capture_output=True, text=True, timeout=20).stdout))
    check(not needed(game) & sound, f"the game itself needs {sorted(needed(game) & sound)}")
    check(sound <= needed(engine), f"the audio engine needs {sorted(needed(engine))}")
    log(f"installed: the game, its audio engine, {len(SOUNDS)} sounds, the launcher, {len(icons)} icons, the AppStream data,"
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--datadir", required=True)
    parser.add_argument("--mandir", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--validate", default="", help="desktop-file-validate, if there is one")
    args = parser.parse_args()
    if any(os.path.isabs(d) for d in (args.bindir, args.datadir, args.mandir, args.libdir)):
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
                                            args.mandir, args.libdir)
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
