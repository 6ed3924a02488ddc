# test_solve.py: solving the puzzle with real drags, the win box, restart, and a card lost under a mask.
import argparse

from vorlane.cards import BLUE, CARDS, GREY, MAROON, RED, WHITE, solving_moves
from vorlane.processes import check, log, run, skip_without, wait_for
from vorlane.xsession import SCREEN_H, SCREEN_W, Board, Session, missing_tools

# Edges that show a card landed to the pixel: Panel11's left and right, where it lies on the
# horizontal arm outside the masks, and Panel13's left and bottom (the mask below begins at y 297).
EDGES = {
    "Panel11": [((600, 260), WHITE), ((601, 260), MAROON), ((671, 260), MAROON), ((672, 260), GREY),
                ((673, 260), WHITE)],
    "Panel13": [((23, 260), WHITE), ((24, 260), WHITE), ((25, 260), BLUE), ((60, 295), BLUE), ((60, 296), GREY),
                ((60, 297), WHITE)],
}

# While Panel9 travels from its start to its slot it stops twice, on its way under Panel4 and
# under the centre piece: (card's board position, [(board point, what shows there)]).
# Panel4 was made earlier than Panel9 and lies above it; the centre piece lies above every card.
PANEL9_STOPS = [
    ((204, 224), [((210, 260), BLUE), ((262, 240), RED)]),
    ((330, 224), [((395, 260), BLUE), ((340, 232), "not blue")]),
]


def colour_mismatches(board, shot, expected):
    bad = []
    for (bx, by), colour in expected:
        got = shot.pixel(*board.screen(bx, by))
        if colour == "not blue" and got == BLUE or colour != "not blue" and got != colour:
            bad.append(f"board ({bx}, {by}) is {got}, expected {colour}")
    return bad


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    # At scale 2 each drag goes from the screen pixel at a card's centre, half-way into a board
    # pixel, to the one at its slot's; the client may lie at an odd screen pixel.
    parser.add_argument("--scale", type=int, choices=[1, 2], default=1)
    args = parser.parse_args()
    skip_without(missing_tools(["openbox"]))
    screen = (args.scale * SCREEN_W, args.scale * SCREEN_H)

    with Session(args.game, window_manager=True, screen=screen) as session:
        env = dict(session.env, QT_SCALE_FACTOR=str(args.scale)) if args.scale != 1 else None
        window = session.start_game(env=env)
        board = Board.when_painted(session, window, scale=args.scale)
        where = {name: start for name, (_colour, start, _slot) in CARDS.items()}

        moves = solving_moves()
        for number, (name, target, button) in enumerate(moves, 1):
            colour, _start, slot = CARDS[name]
            source = where[name]
            before = board.total_pixels(session.shot())
            stops = [(at, lambda shot, expected=expected: colour_mismatches(board, shot, expected))
                     for at, expected in (PANEL9_STOPS if name == "Panel9" else ())]
            board.drag_card(name, source, target, stops, button)
            where[name] = target

            def dropped(shot, name=name, colour=colour, source=source, target=target, slot=slot):
                bad = board.card_mismatches(shot, target, colour, f"{name} dropped at board {target}")
                # The place it left is empty now: every move goes to a free place.
                bad += [f"{name} left board {source}, but screen {p} is {shot.pixel(*p)}"
                        for p in board.face_samples(source) if shot.pixel(*p) != WHITE]
                if board.total_pixels(shot) == before:
                    bad.append(f"the total did not change after {name} was dropped")
                if target == slot:
                    bad += colour_mismatches(board, shot, EDGES.get(name, []))
                return bad

            session.wait_shows(f"{name} from board {source} to {target} (button {button})", dropped)
            log(f"{name}: {source} -> {target} (button {button})")
            if number < len(moves):
                check(session.find_window("lesvorlane") is None, f"a message box shows after move {number}")

        box = wait_for(lambda: session.find_window("lesvorlane"), 5, "the win box 'lesvorlane'")
        x, y, w, h = session.outer(box)
        cx, cy = (screen[0] - w) / 2, (screen[1] - h) / 2
        check(abs(x - cx) <= 1 and abs(y - cy) <= 1,
              f"the win box ({w} x {h}) is at ({x}, {y}), centred it would be at ({cx:g}, {cy:g})")
        log(f"win box {w} x {h} at ({x}, {y})")
        session.key("Return")
        wait_for(lambda: session.find_window("lesvorlane") is None, 5, "the win box to close on Return")

        session.menu_key("alt+f", "r")

        def at_start(shot):
            bad = []
            for name, (colour, start, _slot) in CARDS.items():
                bad += board.card_mismatches(shot, start, colour, f"{name} at its start {start}")
            # Two slots nobody starts on are empty again.
            for slot in (CARDS["Panel5"][2], CARDS["Panel11"][2]):
                bad += [f"the slot {slot} still shows a card: screen {p} is {shot.pixel(*p)}"
                        for p in board.face_samples(slot) if shot.pixel(*p) != WHITE]
            return bad

        session.wait_shows("every card back at its start after Fichier > Redémarrer", at_start)
        log("restart put every card back")

        # Into the top-left quadrant: the mask above it hides the card entirely.
        start = CARDS["Panel5"][1]
        hidden = (start[0], start[1] - 120)
        before = board.total_pixels(session.shot())
        board.drag_card("Panel5", start, hidden)

        def vanished(shot):
            bad = board.white_mismatches(shot, (hidden[0], hidden[1], hidden[0] + CARDS.side - 1, hidden[1] + CARDS.side - 1),
                                         step=4, what=f"Panel5 under the mask at {hidden}")
            bad += board.white_mismatches(shot, (start[0] + 2, start[1] + 2, start[0] + CARDS.side - 3,
                                                 start[1] + CARDS.side - 3), step=4, what=f"Panel5's start {start}")
            if board.total_pixels(shot) == before:
                bad.append("the total did not change after Panel5 was dropped under the mask")
            return bad

        session.wait_shows(f"Panel5 hidden at board {hidden}", vanished)
        log(f"Panel5 hidden under the mask at {hidden}")

        session.quit_game()


if __name__ == "__main__":
    run(main)
