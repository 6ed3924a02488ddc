# test_scales.py: at a fractional scale (QT_SCALE_FACTOR, or the screen's Xft.dpi) the board looks
# as at 1 and 2: every strip between two neighbouring cards at their starts is as wide as every
# other, in device pixels, and holds only the bevel's colours (no blend of face and edge).
import argparse

from vorlane import layout
from vorlane.cards import BLUE, CARDS, GREY, MAROON, RED, WHITE
from vorlane.processes import check, log, run, skip_without, wait_for
from vorlane.xsession import OUTER_H, OUTER_W, Session, missing_tools

FACES = {RED, BLUE, MAROON}
BEVEL = {WHITE, GREY}
# Board lines through the cards at their starts, clear of their numbers: the row of the
# horizontal arm (y 234) and the column of the vertical arm (x 330).
ROW_Y, COLUMN_X = 234, 330


def strips(line, scale):
    """(width, colours) of every run between two card faces on a line of pixels: faces are runs of
    a card's colour at least 40 pixels long, and what lies between them is a strip when it is
    shorter than 6 pixels (the centre picture is longer)."""
    runs = []
    for colour in line:
        if runs and runs[-1][0] == colour:
            runs[-1][1] += 1
        else:
            runs.append([colour, 1])
    faces = [i for i, (colour, n) in enumerate(runs) if colour in FACES and n >= 40 * scale]
    found = []
    for a, b in zip(faces, faces[1:]):
        between = runs[a + 1:b]
        width = sum(n for _, n in between)
        if 0 < width < 6 * scale:
            found.append((width, {colour for colour, _ in between}))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--scale", type=float, required=True)
    parser.add_argument("--via", choices=["factor", "xft-dpi"], required=True)
    args = parser.parse_args()
    skip_without(missing_tools())
    scale = args.scale

    with Session(args.game, screen=(2 * OUTER_W + 200, 2 * OUTER_H + 200)) as session:
        env = dict(session.env)
        if args.via == "factor":
            env["QT_SCALE_FACTOR"] = str(scale)
        else:
            # What xrdb -merge leaves on the root for a desktop set to that many dots per inch.
            session.x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                      f"Xft.dpi:\t{round(96 * scale)}\n")
        window = session.start_game(env=env)
        client = wait_for(lambda: (g := session.info(window)) and g["w"] == round(OUTER_W * scale) and g, 10,
                          f"the main window {round(OUTER_W * scale)} device pixels wide")
        # Panel11 (maroon) at its start: its face's first row, under its one-pixel bevel, tells
        # where the board lies.
        left, _ = layout.board()
        face_top = CARDS["Panel11"][1][1] + 1
        x = client["x"] + round((left + COLUMN_X) * scale)

        def board_top():
            shot = session.shot()
            for y in range(client["y"], client["y"] + round(150 * scale)):
                if shot.pixel(x, y) == MAROON:
                    return shot, y - round(face_top * scale)
            return None

        shot, top = wait_for(board_top, 10, "Panel11 (maroon) at its start")
        row_y = top + round(ROW_Y * scale)
        row = [shot.pixel(px, row_y) for px in range(client["x"], client["x"] + client["w"])]
        column = [shot.pixel(x, py) for py in range(top, top + round(layout.geometry("Panel0")[3] * scale))]
        row_strips, column_strips = strips(row, scale), strips(column, scale)
        log(f"scale {scale} ({args.via}): strips in the row {[w for w, _ in row_strips]}, "
            f"in the column {[w for w, _ in column_strips]}")
        check(len(row_strips) == 5 and len(column_strips) == 2,
              f"{len(row_strips)} strips in the row and {len(column_strips)} in the column, not 5 and 2")
        widths = {w for w, _ in row_strips + column_strips}
        check(len(widths) == 1, f"the strips between cards are {sorted(widths)} device pixels wide, not all alike")
        blends = [colours - BEVEL for _, colours in row_strips + column_strips if colours - BEVEL]
        check(not blends, f"strips between cards hold colours other than the bevel's: {blends}")
        session.quit_game()


if __name__ == "__main__":
    run(main)
