# test_close.py: closing the main window ends the game even while its other windows show.
import argparse

from vorlane.processes import check, log, run, skip_without, wait_for
from vorlane.xsession import Session, missing_tools


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--close", choices=["alt-f4", "close-box"], required=True)
    args = parser.parse_args()
    skip_without(missing_tools(["openbox"]))

    with Session(args.game, window_manager=True) as session:
        window = session.start_game()
        session.menu_key("alt+f", "v")
        finished = wait_for(lambda: session.find_window("Gagne"), 5,
                            "the finished shape's window 'Gagne' after Fichier > Voir la forme terminée")
        session.activate_main(window)
        session.key("alt+a")
        about = wait_for(lambda: session.find_window("A propos."), 5, "the window 'A propos.' after Alt+A")
        log("the About window and the finished shape show")

        x, y, w, _h = session.outer(window)
        title_height = session.info(window)["y"] - y
        check(title_height > 4, f"the main window's frame has a title bar {title_height} px high")
        if args.close == "alt-f4":
            session.activate_main(window)
        for other, name in ((about, "A propos."), (finished, "Gagne")):
            check(session.info(other)["mapped"] == "IsViewable", f"the window {name!r} went away")
        if args.close == "alt-f4":
            # Alt+F4 closes the active window.
            session.key("alt+F4")
        else:
            # The close button is the rightmost of the title bar's square buttons.
            session.click(x + w - title_height // 2 - 1, y + title_height // 2)

        code = session.wait_exit()
        check(code == 0, f"closing the main window ({args.close}) ended the game with exit code {code}")


if __name__ == "__main__":
    run(main)
