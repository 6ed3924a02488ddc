# test_faults.py: faults during play (the sound server dies or hangs, melodie.wav turns into anything, the folder goes, the window manager restarts) and the game plays on.
"""Each fault is followed by proof that the game still answers: a drag lands and is scored, and the
menu Fichier opens on Alt+F; in the end Fichier > Quitter ends it with 0. The game prints nothing
and writes nothing, in its HOME or in its working folder.

--fault server  the sound server killed in the middle of the melody, then started again
--fault files   melodie.wav replaced by a folder, garbage, an empty, a huge or a looping name, a FIFO;
                then the working folder removed
--fault wm      the window manager replaced, then killed and started again
--fault late    no sound server and no ALSA device at start; the server comes up during play
--fault stopped a sound server that hangs (SIGSTOP) at start: the window shows, no chime; once it
                goes on again the next move is heard
--fault card    a player's machine, with a sound card (simulated, vorlane.alsacard): the game starts
                before the sound server and plays on the card; once the server is up the next cue
                plays there; the server killed during the melody, the card again; the server
                started again, the next cue on it

--server pipewire  --fault card on PipeWire in place of PulseAudio
"""

import argparse
import os
import shutil
import signal
import time
import wave

from vorlane import brokenwavs
from vorlane.cards import RED
from vorlane.processes import check, log, run, skip_without, wait_for
from vorlane.sound import (DING_SECONDS, MELODY_A, MELODY_SECONDS, PANEL2_START, PANEL5_SLOT, PANEL5_START,
                           PipeWireServer, Player, PulseServer, SoundSession, expect_melody, heard_after, listing,
                           listing_changes, missing_pipewire_tools, missing_sound_tools, output_is_empty, write_wavs)
from vorlane.xsession import missing_tools


# libpulse, in every PulseAudio client, makes a cookie in a HOME that has none; a desktop's
# server made it long before. Nothing else may appear.
LIBPULSE_COOKIE = {".config": ("dir", 0), os.path.join(".config", "pulse"): ("dir", 0),
                   os.path.join(".config", "pulse", "cookie"): ("file", 256)}


class Game:
    """The game of one session, with Panel5 moved back and forth to show that it answers."""

    def __init__(self, session):
        self.session = session
        self.home_before = listing(session.home)
        self.cwd_before = listing(session.cwd)
        window = session.start_game()
        self.player = Player(session, window)
        self.panel5 = PANEL5_START

    def answers(self, what):
        """A drag of Panel5 to its other place, landed and scored, and the menu: returns the press's moment."""
        target = PANEL5_SLOT if self.panel5 == PANEL5_START else PANEL5_START
        pressed = self.player.drag(self.panel5, target, RED, what)
        self.panel5 = target
        self.player.menu_answers(what)
        return pressed

    def end(self, cwd_gone=False):
        """Quits by the menu; checks the game printed nothing and left HOME and its folder as they were."""
        self.session.quit_game()
        output_is_empty(self.session, "after the faults")
        home = listing(self.session.home)
        cookie = [p for p in LIBPULSE_COOKIE if p not in self.home_before and p in home
                  and home[p][:2] == LIBPULSE_COOKIE[p]]
        if cookie:
            # Making .config changed HOME itself too.
            cookie.append(".")
            log(f"libpulse made its cookie in the game's HOME: {', '.join(cookie[:-1])}")
        changes = listing_changes({p: v for p, v in self.home_before.items() if p not in cookie},
                                  {p: v for p, v in home.items() if p not in cookie})
        if not cwd_gone:
            changes += listing_changes(self.cwd_before, listing(self.session.cwd))
        check(not changes, "the game wrote files:\n  " + "\n  ".join(changes))
        log(f"the game quit with 0, printed nothing, and left its HOME{'' if cwd_gone else ' and its folder'} "
            "as they were")


def melody_heard_for(recorder, pressed, seconds):
    """Waits until the melody the press started has been heard for `seconds`."""
    start = recorder.at(pressed)

    def heard():
        sounds = [s for s in recorder.sounds(start) if s.pitches()[0] == MELODY_A]
        return sounds and sounds[0].seconds >= seconds

    wait_for(heard, 5, f"the melody to play for {seconds} s", interval=0.05)


def server(session):
    write_wavs(session.cwd)
    recorder = session.record()
    game = Game(session)
    player = game.player
    # The melody, alone, from the first press: the chime has ended.
    recorder.wait_until(recorder.at(session.shown) + DING_SECONDS + 0.3)
    for how in ("kill -9", "kill"):
        pressed = player.press_card(PANEL2_START)
        melody_heard_for(recorder, pressed, 0.5)
        killed = time.monotonic()
        session.pulse.kill(how)
        # The recording ends with the server: the melody it holds was cut.
        sounds = [s for s in recorder.sounds(recorder.at(pressed)) if s.pitches()[0] == MELODY_A]
        check(len(sounds) == 1 and sounds[0].seconds < MELODY_SECONDS - 0.2,
              f"{how}: expected the melody cut by the server's end, heard {sounds}")
        log(f"{how}: the server ended {recorder.at(killed) - sounds[0].start:.2f} s into the melody")

        # Cues while the server is away: the first lets the lost device go, the next find no server.
        player.press_card(PANEL2_START)
        game.answers(f"sound server gone ({how})")
        game.answers(f"sound server gone ({how}), a second drag")
        log(f"{how}: with the server gone, a press and two drags scored, the menu opens")

        # Back: the very next cue plays again, the melody whole.
        session.pulse.start()
        recorder = session.record()
        pressed = player.press_card(PANEL2_START)
        sound = expect_melody(recorder, pressed, f"the first press after the server came back ({how})")
        log(f"{how}: sound back at the first cue after the server came back, heard "
            f"{sound.start - recorder.at(pressed):.2f} s after the press")
        game.answers(f"sound server back ({how})")
    game.end()


def write_bytes(path, content):
    with open(path, "wb") as f:
        f.write(content)


RETRY_PACE = 1.0  # seconds
WINDOW_BOUND = 1.0  # seconds from the launch to the window, with a server that never answers


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def files(session):
    write_wavs(session.cwd)
    melody = os.path.join(session.cwd, "melodie.wav")
    good = os.path.join(session.dir, "melodie-good.wav")
    shutil.copy2(melody, good)
    recorder = session.record()
    game = Game(session)
    recorder.wait_until(recorder.at(session.shown) + DING_SECONDS + 0.3)  # the chime has ended
    windows = []
    ignore = {".", "melodie.wav"}  # the test itself changes these
    for row in brokenwavs.rows("faults"):
        what = row.what
        remove(melody)
        extra = row.make(melody)
        ignore.update(extra)
        pressed = game.answers(f"melodie.wav as {what}")
        # A cue that plays is heard within the audio path's latency; give it room.
        time.sleep(max(0.0, pressed + 1.0 - time.monotonic()))
        windows.append((what, recorder.at(pressed), recorder.at(time.monotonic())))
        for name in extra:
            remove(os.path.join(session.cwd, name))
        log(f"melodie.wav as {what}: the drag was scored, the menu opens")

    # A good file again: the very next cue plays it.
    remove(melody)
    shutil.copy2(good, melody)
    pressed = game.answers("melodie.wav good again")
    expect_melody(recorder, pressed, "melodie.wav good again")
    for what, start, end in windows:
        sounds = recorder.sounds(start, end)
        check(not sounds, f"melodie.wav as {what}: expected silence, heard {sounds}")
        log(f"melodie.wav as {what}: silent for the {end - start:.1f} s after the press")
    changes = listing_changes({k: v for k, v in game.cwd_before.items() if k not in ignore},
                              listing(session.cwd, ignore=ignore))
    check(not changes, "the game wrote into its folder:\n  " + "\n  ".join(changes))

    # The working folder removed under the running game.
    shutil.rmtree(session.cwd)
    pressed = game.answers("the working folder removed")
    game.answers("the working folder removed, a second drag")
    sounds = heard_after(recorder, pressed, 1.0)
    check(not sounds, f"the working folder removed: expected silence, heard {sounds}")
    log("the working folder removed: silent, the drags were scored, the menu opens")
    game.end(cwd_gone=True)


def late(session):
    write_wavs(session.cwd)
    # As in a session's autostart before its sound service: no server, and an ALSA with no
    # device to fall back on, so the audio layer finds nothing until the server comes.
    empty = os.path.join(session.dir, "alsa-empty.conf")
    write_bytes(empty, b"")
    socket = os.path.join(session.pulse.runtime, "pulse", "native")
    session.extra_game_env = {"ALSA_CONFIG_PATH": empty, "PULSE_SERVER": f"unix:{socket}"}
    game = Game(session)
    player = game.player
    player.press_card(PANEL2_START)
    game.answers("no sound server yet")
    check(not os.path.exists(socket), "a sound server was started behind the test's back")
    log("no sound server yet: a press and a drag scored, the menu opens")

    session.pulse.start()
    up = time.monotonic()
    recorder = session.record()
    # The game tries the audio again at most once a second while it has no device.
    time.sleep(max(0.0, up + RETRY_PACE + 0.5 - time.monotonic()))
    pressed = player.press_card(PANEL2_START)
    sound = expect_melody(recorder, pressed, "the first press after the server came up")
    log(f"the melody played at the first press {pressed - up:.2f} s after the server came up, heard "
        f"{sound.start - recorder.at(pressed):.2f} s after the press")
    game.answers("with the late sound server")
    game.end()


def stopped(session):
    write_wavs(session.cwd)
    recorder = session.record()
    session.pulse.hang()
    # The first count waits a quarter of a second at most for an answer, and the chime is asked
    # for before the window shows: with the server hung, the window still shows within a second
    # of the launch. A first count that waits longer, or for the server's answer, fails here.
    game = Game(session)
    shown = session.shown - session.started
    check(shown <= WINDOW_BOUND, f"with the sound server stopped the window showed {shown:.2f} s after the launch, "
          f"more than {WINDOW_BOUND} s")
    log(f"with the sound server stopped the window showed {shown:.2f} s after the launch")
    game.player.press_card(PANEL2_START)
    game.answers("sound server stopped")
    log("sound server stopped: a press and a drag scored, the menu opens")

    # Going on, the server answers the connection the game made meanwhile.
    resumed = recorder.length()  # the recording stood still with the server
    session.pulse.resume()
    wait_for(lambda: session.pulse.has_client("Vorlane"), 10, "the game to connect once the server went on")
    # A chime kept back until now would be heard here.
    recorder.wait_until(resumed + 2.0)
    sounds = recorder.sounds()
    check(not sounds, f"expected no chime, neither while the server hung nor once it went on, heard {sounds}")
    log(f"no chime: the recording is silent up to {recorder.length() - resumed:.1f} s after the server went on")

    recorder = session.record()
    pressed = game.answers("the first move after the server went on")
    expect_melody(recorder, pressed, "the first move after the server went on")
    game.end()


def samples(path):
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def on_the_card(card, index, sound, what):
    """The index-th opening of the card's device holds the sound whole, as ALSA was given it."""
    got = card.wait_sound(index, len(sound), what)
    check(got == sound, f"{what}: ALSA's recording #{index} is not the sound whole ({len(got)} bytes for "
          f"{len(sound)})")
    log(f"{what}: on the card, whole")


def on_the_server(session, game, what):
    """Once the game is the server's client again, the next cue is heard there and not on the card."""
    recorder = session.record()
    # A game on the card that never tries the server again (a card present, and it stops looking)
    # fails here.
    wait_for(lambda: session.pulse.has_client("Vorlane"), 10, f"{what}: the game to connect to the server")
    opened = len(session.card.sounds())
    pressed = game.player.press_card(PANEL2_START)
    sound = expect_melody(recorder, pressed, f"{what}: the first press after the game connected")
    check(len(session.card.sounds()) == opened, f"{what}: the press also played on the card: "
          f"{session.card.sizes()}")
    log(f"{what}: the melody on the server's sink, {sound.start - recorder.at(pressed):.2f} s after the press, "
        "nothing on the card")
    return recorder


def card(session):
    write_wavs(session.cwd)
    ding, melody = samples(os.path.join(session.cwd, "ding.wav")), samples(os.path.join(session.cwd, "melodie.wav"))
    alsa = session.card
    socket = os.path.join(session.pulse.runtime, "pulse", "native")
    session.extra_game_env = {"PULSE_SERVER": f"unix:{socket}"}
    # As in a session's autostart before its sound service: the game finds the card alone.
    game = Game(session)
    on_the_card(alsa, 0, ding, "the chime before the server is up")
    game.answers("no sound server yet")
    check(not os.path.exists(socket), "a sound server was started behind the test's back")
    on_the_card(alsa, 1, melody, "a drag before the server is up")

    session.pulse.start()
    recorder = on_the_server(session, game, "the server up after the game")

    pressed = game.player.press_card(PANEL2_START)
    melody_heard_for(recorder, pressed, 0.5)
    session.pulse.kill("kill -9")
    opened = len(alsa.sounds())
    game.answers("the server killed during the melody")
    on_the_card(alsa, opened, melody, "a drag with the server killed")

    session.pulse.start()
    on_the_server(session, game, "the server started again")
    game.answers("with the server back")
    game.end()


def restart_wm(session, how):
    """Replaces openbox, or kills it and starts another; waits for the new one to manage the screen."""
    if how == "replace":
        session.start_wm(replace=True, log_name=f"openbox-{how}.log")
    else:
        os.kill(session.wm.pid, signal.SIGKILL)
        session.wm.wait(timeout=10)
        session.start_wm(log_name="openbox-kill.log")


def wm(session):
    write_wavs(session.cwd)
    game = Game(session)
    player = game.player
    window = player.window
    client = session.info(window)
    size = (client["w"], client["h"])
    outer = session.outer(window)[2:]
    game.answers("before the window manager restarts")
    for how in ("replace", "kill -9 and start"):
        restarted = time.monotonic()
        restart_wm(session, how)
        wait_for(lambda: session.frame(window) != window and session.info(window)["mapped"] == "IsViewable", 10,
                 f"the window to be framed again after {how}")
        framed = time.monotonic() - restarted
        client = session.info(window)
        check((client["w"], client["h"]) == size, f"after {how} the window is {client['w']} x {client['h']}, "
              f"it was {size[0]} x {size[1]}")
        check(session.outer(window)[2:] == outer, f"after {how} the frame is {session.outer(window)[2:]}, "
              f"it was {outer}")
        player.relocate()
        game.answers(f"after openbox {how}")
        log(f"openbox {how}: framed again {framed:.2f} s later, {size[0]} x {size[1]} kept, "
            f"at ({client['x']}, {client['y']}); the drag was scored, the menu opens")
    game.end()


FAULTS = {"server": server, "files": files, "wm": wm, "late": late, "stopped": stopped, "card": card}
SERVERS = {"pulseaudio": PulseServer, "pipewire": PipeWireServer}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--fault", choices=FAULTS, required=True)
    parser.add_argument("--server", choices=SERVERS, default="pulseaudio")
    args = parser.parse_args()
    check(args.server == "pulseaudio" or args.fault == "card", "only --fault card runs on PipeWire")
    skip_without(missing_tools(["openbox"]) + missing_sound_tools()
                 + (missing_pipewire_tools() if args.server == "pipewire" else []))
    with SoundSession(args.game, window_manager=True, server=args.fault not in ("late", "card"),
                      server_class=SERVERS[args.server], card=args.fault == "card") as session:
        FAULTS[args.fault](session)


if __name__ == "__main__":
    run(main)
