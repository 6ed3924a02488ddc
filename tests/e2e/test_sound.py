# test_sound.py: what a player hears: the chime, the melody on every move, the music switch, and silence when sound cannot be.
"""Plays the game on a PulseAudio server of the test's own and listens to its null sink.

--case cues    the chime at start, the melody on a press, its restart, "Arrêter la musique", Redémarrer
--case silent  no sound server at all, then a server but no sound files: silence and not a word printed
--case broken  a corrupt, an empty and a truncated melodie.wav: silence or part of it, and the game goes on
--case alsa    no sound server, a sound card (simulated, vorlane.alsacard): what the game gave ALSA,
               frame for frame: the chime, the melody, a second one, "Arrêter la musique", Redémarrer

--server pipewire  the same on PipeWire (pipewire, wireplumber, pipewire-pulse) in place of PulseAudio
"""

import argparse
import os
import struct
import time
import wave

from vorlane import brokenwavs
from vorlane.cards import RED, WHITE
from vorlane.processes import check, log, run, skip_without
from vorlane.sound import (ARRET_BUTTON, DING, DING_SECONDS, MELODY_A, MELODY_A_SECONDS, MELODY_B, MELODY_B_SECONDS,
                           MELODY_SECONDS, PANEL2_START, PANEL5_SLOT, PANEL5_START, RATE, STOP_NOTICE, TOLERANCE,
                           PipeWireServer, Player, PulseServer, SoundSession, expect_melody, heard_after,
                           missing_pipewire_tools, missing_sound_tools, near, output_is_empty, write_wavs)
from vorlane.xsession import missing_tools

# The audio path between the game and the null sink's monitor, with room to spare: the game's
# stream buffers 50 ms, the null sink and the recording stream about as much again.
PATH_LATENCY = 0.25
QUIET = 2.0  # seconds of recording after a press that must stay silent


def expect_silence(recorder, pressed, what):
    sounds = heard_after(recorder, pressed, QUIET)
    check(not sounds, f"{what}: expected silence for {QUIET} s after the press, heard {sounds}")
    log(f"{what}: silent for {QUIET} s")


def all_white(pixels):
    return pixels == bytes(WHITE) * (len(pixels) // 3)


def cues(session):
    write_wavs(session.cwd)
    recorder = session.record()
    window = session.start_game()
    player = Player(session, window)

    # The chime is asked for while the main window is made, before it shows.
    started, shown = recorder.at(session.started), recorder.at(session.shown)
    recorder.wait_until(shown + DING_SECONDS + 0.5)
    sounds = recorder.sounds(started, shown + DING_SECONDS + 0.5)
    check(len(sounds) == 1 and sounds[0].pitches() == [DING] and near(sounds[0].parts[0].seconds, DING_SECONDS),
          f"expected the chime ({DING} Hz, {DING_SECONDS} s) at start, heard {sounds}")
    ding = sounds[0]
    check(ding.start <= shown + PATH_LATENCY,
          f"the chime starts {ding.start - shown:.3f} s after the window showed (the audio path takes "
          f"up to {PATH_LATENCY} s)")
    log(f"chime {ding}, {shown - ding.start:.3f} s before the window was seen "
        f"(game started at {started:.3f} s, window seen at {shown:.3f} s)")

    expect_melody(recorder, player.press_card(PANEL2_START), "a press on Panel2")

    # A second press while the melody plays starts it again from its beginning.
    first = player.press_card(PANEL2_START)
    second = player.press_card(PANEL2_START)  # a double click's time later, during the first
    sounds = heard_after(recorder, first, (second - first) + MELODY_SECONDS + 1.0)
    check(sounds and recorder.at(second) < sounds[0].start + MELODY_SECONDS - TOLERANCE,
          f"two presses: the second came after the first melody had ended, too late to restart it: {sounds}")
    check(len(sounds) == 1, f"two presses: expected one unbroken sound, heard {sounds}")
    sound = sounds[0]
    parts = sound.parts
    pitches = sound.pitches()
    # Restarted during its first tone, the two first tones join; during its second, it shows.
    check(pitches in ([MELODY_A, MELODY_B], [MELODY_A, MELODY_B, MELODY_A, MELODY_B]),
          f"two presses: expected the melody cut and played again, heard {sound}")
    if len(pitches) == 4:
        check(parts[1].seconds < MELODY_B_SECONDS - TOLERANCE,
              f"two presses: the first melody played whole before the second: {sound}")
    last_a, last_b = parts[-2], parts[-1]
    check(near(last_b.seconds, MELODY_B_SECONDS) and last_a.seconds >= MELODY_A_SECONDS - TOLERANCE,
          f"two presses: the melody after the second press is not whole: {sound}")
    check(sound.end >= recorder.at(second) + MELODY_SECONDS - TOLERANCE,
          f"two presses: the sound ends {recorder.at(second) + MELODY_SECONDS - sound.end:.3f} s before the second "
          f"melody could: {sound}")
    check(MELODY_SECONDS + 0.1 < sound.seconds < 2 * MELODY_SECONDS - 0.1,
          f"two presses: {sound.seconds:.3f} s of sound, expected more than one melody and less than two")
    log(f"two presses {recorder.at(second) - recorder.at(first):.3f} s apart: {sound}")

    # Twice: the button clicked, then, after Redémarrer, pressed with Space (it keeps the focus).
    for how in ("click", "Space"):
        check(all_white(player.content_pixels(STOP_NOTICE)), f"the stop notice shows before {how}")
        if how == "click":
            x, y, w, h = ARRET_BUTTON
            session.click(*player.board.content(x + w // 2, y + h // 2))
        else:
            session.key("space")
        session.wait_shows(f"the stop notice after 'Arrêter la musique' ({how})",
                          lambda shot: [] if not all_white(player.content_pixels(STOP_NOTICE))
                          else ["the notice's pixels are all white"])
        expect_silence(recorder, player.press_card(PANEL2_START), f"a press after 'Arrêter la musique' ({how})")
        check(not all_white(player.content_pixels(STOP_NOTICE)), f"the stop notice went away after the press ({how})")

        session.menu_key("alt+f", "r")
        session.wait_shows("the stop notice gone after Fichier > Redémarrer",
                          lambda shot: [] if all_white(player.content_pixels(STOP_NOTICE))
                          else ["the notice still shows"])
        expect_melody(recorder, player.press_card(PANEL2_START), f"a press after Redémarrer ({how})")

    session.quit_game()
    output_is_empty(session, "with sound")


def silent(session):
    write_wavs(session.cwd)
    # No server: the sound files are there, but nothing to play them on.
    window = session.start_game()
    player = Player(session, window)
    player.drag(PANEL5_START, PANEL5_SLOT, RED, "no sound server")
    player.press_card(PANEL2_START)
    player.drag(PANEL5_SLOT, PANEL5_START, RED, "no sound server, after a press")
    session.quit_game()
    output_is_empty(session, "no sound server")
    check(not os.path.exists(os.path.join(session.pulse.runtime, "pulse", "native")),
          "a sound server was started behind the test's back")
    log("no sound server: the game played on and printed nothing")

    # A server, but no sound files in the working folder.
    for name in os.listdir(session.cwd):
        os.remove(os.path.join(session.cwd, name))
    session.pulse.start()
    recorder = session.record()
    window = session.start_game()
    started = session.started
    player = Player(session, window)
    player.drag(PANEL5_START, PANEL5_SLOT, RED, "no sound files")
    pressed = player.press_card(PANEL2_START)
    player.drag(PANEL5_SLOT, PANEL5_START, RED, "no sound files, after a press")
    sounds = heard_after(recorder, started, pressed - started + QUIET)
    check(not sounds, f"no sound files: expected silence from the start, heard {sounds}")
    session.quit_game()
    output_is_empty(session, "no sound files")
    log(f"no sound files: silent for {pressed - started + QUIET:.1f} s and printed nothing")


def broken(session):
    write_wavs(session.cwd)
    recorder = session.record()
    heard = []
    melody = os.path.join(session.cwd, "melodie.wav")
    for row in brokenwavs.rows("game"):
        what, longest = row.what, row.heard
        os.remove(melody)
        row.make(melody)
        window = session.start_game()
        player = Player(session, window)
        # Whatever comes after the chime is the broken melody's.
        recorder.wait_until(recorder.at(session.shown) + DING_SECONDS + 0.3)
        # The drag's release asks for the melody before the total is written: a scored drag
        # shows the cue returned.
        pressed = player.drag(PANEL5_START, PANEL5_SLOT, RED, what)
        player.menu_answers(what)
        # A cue that plays is heard within the audio path's latency; give it room before the end.
        time.sleep(max(0.0, pressed + 1.0 - time.monotonic()))
        session.quit_game()
        output_is_empty(session, what)
        # What the cue gave is heard from the press to the game's end, which ends its sound.
        heard.append((what, longest, recorder.at(pressed), recorder.at(time.monotonic())))
        log(f"{what}: the game went on and quit with 0")

    recorder.wait_until(heard[-1][3])
    for what, longest, start, end in heard:
        sounds = recorder.sounds(start, end)
        log(f"{what}: {sounds or 'silent'} in the {end - start:.1f} s from the press to the game's end")
        if longest == 0:
            check(not sounds, f"{what}: expected silence, heard {sounds}")
        else:
            check(sum(s.seconds for s in sounds) <= longest + TOLERANCE,
                  f"{what}: expected at most {longest} s of sound, heard {sounds}")


# The ALSA path's own WAVs, compared byte for byte with what ALSA was given. The melody is
# 16-bit stereo at 44.1 kHz in which no frame repeats, so that a frame lost, doubled or moved
# shows. The chime is 8-bit mono at 22050 Hz, which the reader decodes to 16-bit and ALSA takes
# at that rate and channel count: the device gets the decoded samples, (u - 128) << 8. It lasts
# 50 ms, less than the 100 ms the game asks ALSA to buffer. The null device takes every frame at
# once; the card's own pace is simulated (tests/support/onecard.cpp): writes cut short, an
# -EAGAIN, a buffer full one frame short of the start threshold. So a frame lost at a short
# write, a sound never started, or a loop that waits for a start that never comes shows here.
ALSA_DING_RATE, ALSA_DING_FRAMES = 22050, 1102
ALSA_MELODY_FRAMES = int(RATE * MELODY_SECONDS)


def write_alsa_wavs(folder):
    """ding.wav and melodie.wav; returns the bytes ALSA must be given for each."""
    ding = bytes((i * 37) % 251 + 2 for i in range(ALSA_DING_FRAMES))
    with wave.open(os.path.join(folder, "ding.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(ALSA_DING_RATE)
        w.writeframes(ding)
    melody = b"".join(struct.pack("<hh", 1000 + i % 30000, -1000 - i // 30000) for i in range(ALSA_MELODY_FRAMES))
    with wave.open(os.path.join(folder, "melodie.wav"), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(melody)
    return b"".join(struct.pack("<h", (u - 128) << 8) for u in ding), melody


def differs(got, expected, frame):
    """Where a recording parts from what was expected, in words."""
    for at in range(0, min(len(got), len(expected)), frame):
        if got[at:at + frame] != expected[at:at + frame]:
            return f"frame {at // frame} differs ({got[at:at + frame].hex()} for {expected[at:at + frame].hex()})"
    return f"{len(got) // frame} frames for {len(expected) // frame}"


def alsa(session):
    ding, melody = write_alsa_wavs(session.cwd)
    card = session.card
    expected = []  # what each opening of ALSA's device must hold: (what, bytes, frame size)

    def whole(index, sound, frame, what):
        got = card.wait_sound(index, len(sound), what)
        check(got == sound, f"{what}: ALSA's recording #{index} is not the sound whole: {differs(got, sound, frame)}")
        expected.append((what, sound, frame))
        log(f"{what}: {len(got) // frame} frames, each as in the WAV")

    window = session.start_game()
    player = Player(session, window)
    whole(0, ding, 2, "the chime at start")
    player.press_card(PANEL2_START)
    whole(1, melody, 4, "the melody after a press")

    # The card's pace is simulated (vorlane.alsacard): short writes, one -EAGAIN, a buffer one
    # frame short of the start threshold; every recording must still be the sound whole.
    # ALSA's null device takes samples as fast as they come: on it a sound has ended once the
    # game has written it, and no second press comes soon enough to cut one (on a sound server
    # e2e_sound_cues hears that). What a second press must give here is a new opening of the
    # device holding the melody again from its first frame, nothing of the one before.
    first = player.press_card(PANEL2_START)
    second = player.press_card(PANEL2_START)
    whole(2, melody, 4, "the melody after the first of two presses")
    whole(3, melody, 4, f"the melody after the second of two presses, {second - first:.2f} s later")

    # "Arrêter la musique": the next move opens no device, and after Redémarrer one plays again.
    x, y, w, h = ARRET_BUTTON
    session.click(*player.board.content(x + w // 2, y + h // 2))
    session.wait_shows("the stop notice after 'Arrêter la musique'",
                       lambda shot: [] if not all_white(player.content_pixels(STOP_NOTICE))
                       else ["the notice's pixels are all white"])
    player.drag(PANEL5_START, PANEL5_SLOT, RED, "a drag after 'Arrêter la musique'")
    player.press_card(PANEL2_START)
    # The press asks before the drag's screenshot has been taken: a cue it made has been written.
    player.drag(PANEL5_SLOT, PANEL5_START, RED, "a second drag after 'Arrêter la musique'")
    check(len(card.sounds()) == 4, f"moves after 'Arrêter la musique' opened ALSA's device: {card.sizes()}")

    session.menu_key("alt+f", "r")
    session.wait_shows("the stop notice gone after Fichier > Redémarrer",
                       lambda shot: [] if all_white(player.content_pixels(STOP_NOTICE)) else ["the notice still shows"])
    player.press_card(PANEL2_START)
    whole(4, melody, 4, "the melody after Redémarrer")
    session.quit_game()
    output_is_empty(session, "on ALSA")

    # Nothing more was written meanwhile, to any recording.
    check(len(card.sounds()) == len(expected), f"expected {len(expected)} recordings, ALSA has {card.sizes()}")
    for index, (what, sound, frame) in enumerate(expected):
        got = card.read(index)
        check(got == sound, f"{what}: ALSA's recording #{index} changed later: {differs(got, sound, frame)}")
    # Every sound ran: a card plays nothing a PCM was given until the PCM is started.
    openings = card.openings()
    check([frames for frames, _ in openings] == [len(sound) // frame for _, sound, frame in expected],
          f"the frames each opening of ALSA's device took: {openings}")
    for (what, _, _), (_, started) in zip(expected, openings):
        check(started, f"{what}: ALSA's device was closed without ever being started")


# case: (function, whether a sound server runs at the start, whether the machine has a card)
CASES = {"cues": (cues, True, False), "silent": (silent, False, False), "broken": (broken, True, False),
         "alsa": (alsa, False, True)}
SERVERS = {"pulseaudio": PulseServer, "pipewire": PipeWireServer}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--case", choices=CASES, required=True)
    parser.add_argument("--server", choices=SERVERS, default="pulseaudio")
    args = parser.parse_args()
    case, server, card = CASES[args.case]
    skip_without(missing_tools(["openbox"]) + (missing_sound_tools() if server else [])
                 + (missing_pipewire_tools() if args.server == "pipewire" else []))
    with SoundSession(args.game, window_manager=True, server=server, server_class=SERVERS[args.server],
                      card=card) as session:
        case(session)


if __name__ == "__main__":
    run(main)
