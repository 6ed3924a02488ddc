# test_schemes.py: under a dark colour scheme every text of the main window reads on screen. Two
# schemes, as desktops hand them to Qt programs: qt6ct's "darker" with Fusion (a qt6ct desktop), and
# Breeze Dark with the Breeze style through KDE's platform theme (a Plasma 6 desktop, Debian 13 on).
import argparse
import glob
import os

from vorlane import layout
from vorlane.processes import Failure, check, log, run, skip_without, wait_for
from vorlane.xsession import READABLE, Board, Session, contrast, missing_manager, missing_tools

THEMES = "/usr/lib/*/qt6/plugins/platformthemes/"
DARKER = "/usr/share/qt6ct/colors/darker.conf"
BREEZE_DARK = "/usr/share/color-schemes/BreezeDark.colors"


def qt6ct_darker(config):
    """qt6ct's settings for "darker" with Fusion, and the environment that loads it; or what is missing."""
    missing = [f"qt6ct ({f})" for f in (THEMES + "libqt6ct.so", DARKER) if not glob.glob(f)]
    if missing:
        return None, missing
    os.makedirs(os.path.join(config, "qt6ct"), exist_ok=True)
    with open(os.path.join(config, "qt6ct", "qt6ct.conf"), "w") as f:
        f.write(f"[Appearance]\ncolor_scheme_path={DARKER}\ncustom_palette=true\nstyle=Fusion\n")
    return {"QT_QPA_PLATFORMTHEME": "qt6ct"}, []


def breeze_dark(config):
    """kdeglobals as Plasma writes it when the player picks Breeze Dark, and a Plasma 6 session's
    environment, from which Qt loads KDE's platform theme by itself; or what is missing."""
    missing = [f"KDE's platform theme for Qt 6 ({f})" for f in (THEMES + "KDEPlasmaPlatformTheme6.so", BREEZE_DARK)
               if not glob.glob(f)]
    if missing:
        return None, missing
    with open(BREEZE_DARK, encoding="utf-8") as f:
        scheme = f.read()
    with open(os.path.join(config, "kdeglobals"), "w", encoding="utf-8") as f:
        f.write(scheme + "\n[KDE]\nwidgetStyle=Breeze\n")
    return {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "6"}, []


SCHEMES = {"qt6ct-darker": qt6ct_darker, "breeze-dark": breeze_dark}

# The texts on the white ground, by the widget that shows them, and the button, whose face lies
# 3 pixels inside its frame.
TEXTS = {"Total actuel :": "Label2", "the total": "Label1", "Le total doit être de 24": "Label3",
         "Aligner les cartes...": "Label4", "La musique va s'arrêter": "Label5", "Arrêter la musique": "arretmusique"}
NOTICE = "La musique va s'arrêter"


def content_box(text):
    x, y, w, h = layout.geometry(TEXTS[text])
    inset = 3 if TEXTS[text] == "arretmusique" else 0
    return x + inset, y + inset, w - 2 * inset, h - 2 * inset


def menu_titles(shot, client, height):
    """The titles on the menu bar, left to right: runs of columns holding pixels that stand out
    from the bar's ground, apart by 6 pixels or more, each as (x0, x1, its contrast)."""
    x, y, w = client["x"], client["y"], 300
    _, _, ground = shot.text_contrast((x, y, w, height))
    rows = shot.region(x, y, w, height)
    columns = [max(contrast(tuple(row[i * 3:i * 3 + 3]), ground) for row in rows) for i in range(w)]
    titles, start, gap = [], None, 0
    for i, c in enumerate(columns + [1.0] * 6):
        if c >= 1.5:
            start, gap = (i if start is None else start), 0
        elif start is not None:
            gap += 1
            if gap >= 6:
                end = i - gap
                titles.append((start, end, max(columns[start:end + 1])))
                start = None
    return ground, titles


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--wm", required=True)
    parser.add_argument("--scheme", choices=SCHEMES, required=True)
    args = parser.parse_args()
    skip_without(missing_tools() + missing_manager(args.wm))

    with Session(args.game) as session:
        config = session.env["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        scheme_env, missing = SCHEMES[args.scheme](config)
        skip_without(missing)
        session.start_manager(args.wm)
        window = session.start_game(env=dict(session.env, **scheme_env))
        # KWin may move the window after it maps: the board is looked for where it ends.
        session.wait_centred(window)
        board = Board.when_painted(session, window, timeout=20)

        shot = session.shot()
        bad = []
        for text in TEXTS:
            if text == NOTICE:
                continue
            x, y, w, h = content_box(text)
            ratio, colour, ground = shot.text_contrast(board.content(x, y) + (w, h))
            log(f"{text!r}: {colour} on {ground}, {ratio:.2f}:1")
            if ratio < READABLE:
                bad.append(f"{text!r}: {colour} on {ground}, {ratio:.2f}:1")

        client = session.info(window)
        ground, titles = menu_titles(shot, client, board.menu_height)
        log(f"menu bar on {ground}: titles at {[(a, b, round(c, 2)) for a, b, c in titles]}")
        if sum(ground) >= 3 * 128:
            bad.append(f"the menu bar is drawn on {ground}, not in the dark scheme's colours")
        if len(titles) != 2:
            bad.append(f"{len(titles)} titles seen on the menu bar, not 2 (Fichier, A propos)")
        bad += [f"the menu title at client x {a} to {b}: {c:.2f}:1" for a, b, c in titles if c < READABLE]

        # The stop notice shows once the music is stopped.
        bx, by, bw, bh = layout.geometry("arretmusique")
        session.click(*board.content(bx + bw // 2, by + bh // 2))
        x, y, w, h = content_box(NOTICE)
        box = board.content(x, y) + (w, h)
        try:
            ratio, colour, ground = wait_for(lambda: (m := session.shot().text_contrast(box))[0] >= READABLE and m,
                                             5, "the stop notice")
            log(f"{NOTICE!r}: {colour} on {ground}, {ratio:.2f}:1")
        except Failure:
            ratio, colour, ground = session.shot().text_contrast(box)
            bad.append(f"{NOTICE!r}, 5 s after a click on the button: {colour} on {ground}, {ratio:.2f}:1")
        check(not bad, "unreadable under the dark scheme:\n  " + "\n  ".join(bad))

        session.quit_game()


if __name__ == "__main__":
    run(main)
