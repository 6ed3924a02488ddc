# test_wayland.py: started on a Wayland session, the game prints nothing; without Qt's Wayland
# plugin it opens its window on X11 (XWayland's place here: an Xvfb) by itself.
import argparse
import glob
import os
import shutil
import socket

from vorlane.processes import SKIP, check, log, run, skip_without, stop, wait_for
from vorlane.xsession import Session, missing_tools


def wayland_plugin_installed():
    return bool(glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    args = parser.parse_args()
    skip_without(missing_tools(["openbox"]))
    if wayland_plugin_installed():
        # The native path needs a compositor a test can look into; it is checked by hand.
        log("SKIP: Qt's Wayland plugin is installed, the game takes Qt's own Wayland path")
        raise SystemExit(SKIP)

    with Session(args.game, window_manager=True) as session:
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
            window = session.start_game()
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


if __name__ == "__main__":
    run(main)
