# test_schemes.py: under a dark colour scheme (qt6ct's "darker" with Fusion, as a qt6ct or dark
# KDE desktop hands it to Qt programs) every text of the main window reads on screen.
import argparse
import os

from vorlane.processes import Failure, check, log, run, skip_without, wait_for
from vorlane.xsession import READABLE, Board, Session, contrast, missing_manager, missing_tools

QT6CT = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqt6ct.so"
DARKER = "/usr/share/qt6ct/colors/darker.conf"

# Content boxes (x, y, w, h) of the texts on the white ground, and of the button's face inside its frame.
TEXTS = {
    "Total actuel :": (16, 584, 83, 16),
    "the total": (112, 584, 40, 16),
    "Le total doit être de 24": (16, 608, 145, 16),
    "Aligner les cartes...": (192, 608, 416, 16),
    "La musique va s'arrêter": (448, 8, 159, 16),
    "Arrêter la musique": (259, 11, 171, 19),
}
NOTICE = "La musique va s'arrêter"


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
    args = parser.parse_args()
    skip_without(missing_tools() + missing_manager(args.wm)
                 + [f"qt6ct ({f})" for f in (QT6CT, DARKER) if not os.path.exists(f)])

    with Session(args.game) as session:
        session.start_manager(args.wm)
        config = os.path.join(session.env["XDG_CONFIG_HOME"], "qt6ct")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "qt6ct.conf"), "w") as f:
            f.write(f"[Appearance]\ncolor_scheme_path={DARKER}\ncustom_palette=true\nstyle=Fusion\n")
        window = session.start_game(env=dict(session.env, QT_QPA_PLATFORMTHEME="qt6ct"))
        # KWin may move the window after it maps: the board is looked for where it ends.
        session.wait_centred(window)
        board = Board.when_painted(session, window, timeout=20)

        shot = session.shot()
        bad = []
        for text, (x, y, w, h) in TEXTS.items():
            if text == NOTICE:
                continue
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
        session.click(*board.content(256 + 88, 8 + 12))
        box = board.content(*TEXTS[NOTICE][:2]) + TEXTS[NOTICE][2:]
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
