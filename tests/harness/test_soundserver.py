# test_soundserver.py: how the listening tests read a recording: tones by pitch, and no pitch where two sounds meet.
import math
import unittest

from vorlane.soundserver import RATE, WINDOW, _window, sounds_in

PITCHES = (500, 600, 700, 800, 900, 1000, 1500, 2000)


def tone(pitch, ms):
    return [int(16000 * math.sin(2 * math.pi * pitch * i / RATE)) for i in range(RATE * ms // 1000)]


def silence(ms):
    return [0] * (RATE * ms // 1000)


class Reading(unittest.TestCase):
    def test_each_tone_reads_as_its_pitch(self):
        for pitch in PITCHES:
            with self.subTest(pitch=pitch):
                self.assertEqual(_window(tone(pitch, 20), PITCHES)[0], pitch)

    def test_a_window_where_one_sound_hands_over_to_the_next_is_no_tone(self):
        # The end of a cut sound, the hand-over's silence and the next sound's start, in one
        # window: every split of 20 ms between them (8, 8 and 4 ms was once read as 700 Hz).
        for first, second in ((1000, 1500), (1500, 2000), (600, 900)):
            for end in range(1, 19):
                for gap in range(0, 20 - end):
                    window = (tone(first, end) + silence(gap) + tone(second, 20 - end - gap))[:WINDOW]
                    with self.subTest(first=first, end_ms=end, gap_ms=gap, second=second):
                        self.assertIn(_window(window, PITCHES)[0], (None, first, second))

    def test_a_replacing_play_reads_as_the_old_sound_then_the_new_one(self):
        for gap in range(0, 20, 2):
            for offset in range(0, 20, 5):  # where the sound falls against the windows
                recording = silence(100 + offset) + tone(1000, 250) + silence(gap) + tone(1500, 300) \
                    + tone(2000, 300) + silence(200)
                with self.subTest(gap_ms=gap, offset_ms=offset):
                    sounds = sounds_in(recording, PITCHES)
                    self.assertEqual([sound.pitches() for sound in sounds], [[1000, 1500, 2000]])


if __name__ == "__main__":
    unittest.main()
