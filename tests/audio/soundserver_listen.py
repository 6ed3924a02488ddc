# soundserver_listen.py: tells which tones a recording of the null sink holds, and checks them against what soundserver_test.sh played.
# Usage: python3 soundserver_listen.py RECORDING.raw   (s16le, stereo, 44100 Hz)
import array
import sys

RATE = 44100
WINDOW = RATE // 50          # 20 ms
ACTIVE = 300                 # a sample louder than this is sound; the null sink is exact
PITCHES = (500, 600, 700, 800, 900, 1000, 1500, 2000)
GAP = 5                      # silent windows that part two events


def left_channel(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2]


def window_pitch(x):
    """(pitch or None, active samples) of one window, from its interpolated zero crossings."""
    loud = [i for i, v in enumerate(x) if abs(v) > ACTIVE]
    if not loud:
        return None, 0
    active = loud[-1] - loud[0] + 1
    crossings = []
    for i in range(len(x) - 1):
        a, b = x[i], x[i + 1]
        if (a < 0 <= b) or (a >= 0 > b):
            if a != b:
                crossings.append(i + a / (a - b))
    if len(crossings) < 4:
        return "?", active
    freq = (len(crossings) - 1) * RATE / (2 * (crossings[-1] - crossings[0]))
    best = min(PITCHES, key=lambda p: abs(p - freq))
    return (best if abs(best - freq) <= best * 0.03 else "?"), active


def events(samples):
    """Runs of sound parted by silence, each a list of [pitch, seconds] in order."""
    found, current, quiet = [], [], GAP
    for start in range(0, len(samples) - WINDOW + 1, WINDOW):
        pitch, active = window_pitch(samples[start:start + WINDOW])
        if pitch is None:
            quiet += 1
            if quiet == GAP and current:
                found.append(current)
                current = []
            continue
        quiet = 0
        if current and current[-1][0] == pitch:
            current[-1][1] += active / RATE
        else:
            current.append([pitch, active / RATE])
    if current:
        found.append(current)
    # A blend of two tones, or a window cut by the start or end of a sound, reads as
    # "?" or, now and then, as a neighbouring pitch; keep an unknown part only when it
    # lasts, as noise from a broken file would, and no tone shorter than half a window.
    cleaned = []
    for event in found:
        parts = [p for p in event if (p[0] != "?" or p[1] > 0.05) and p[1] >= 0.5 * WINDOW / RATE]
        merged = []
        for pitch, seconds in parts:
            if merged and merged[-1][0] == pitch:
                merged[-1][1] += seconds
            else:
                merged.append([pitch, seconds])
        if merged:
            cleaned.append(merged)
    return cleaned


def near(seconds, expected, tolerance=0.04):
    return abs(seconds - expected) <= tolerance


def main():
    heard = events(left_channel(sys.argv[1]))
    print("heard:")
    for event in heard:
        print("  " + ", then ".join(f"{p} Hz {s:.3f} s" for p, s in event))

    failures = []

    def expect(ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failures.append(what)

    expect(len(heard) in (4, 5), "four events, or five with the truncated file's part")
    pitches = [[p for p, _ in e] for e in heard]
    if len(heard) >= 4:
        full, converted, restart, cut = heard[:4]
        expect(pitches[0] == [600] and near(full[0][1], 0.6),
               "16-bit stereo WAV: 600 Hz for its full 0.6 s")
        expect(pitches[1] == [900] and near(converted[0][1], 0.5),
               "8-bit mono 22050 Hz WAV: 900 Hz for its full 0.5 s")
        expect(pitches[2] == [1000, 1500, 2000],
               "second call: the first tone stops (no 700 Hz), the second plays 1500 then 2000 Hz")
        if pitches[2] == [1000, 1500, 2000]:
            expect(0.05 < restart[0][1] < 0.75, "the first sound was cut before its second half")
            # Each boundary window blends two tones and is not counted: 20 ms at most.
            expect(near(restart[1][1], 0.3, 0.05) and near(restart[2][1], 0.3, 0.05),
                   "the second sound played whole, from its beginning")
        expect(pitches[3] == [500] and 0.1 < cut[0][1] < 1.0,
               "a 3 s sound still playing ends with the process")
    if len(heard) == 5:
        expect(pitches[4] == [800] and heard[4][0][1] <= 0.25,
               "broken files: silence, and at most the 0.2 s present of the truncated one")
    print(f"{len(heard)} events; " + ("all as expected" if not failures else f"{len(failures)} wrong"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
