# alsacard.py: a sound card simulated for the game at ALSA's narrowest seams, and what ALSA wrote to it.
"""This machine has no sound card (no /dev/snd); a player's has one. Two things stand in for it:

- the count: the test's own library (tests/support/onecard.cpp, on LD_PRELOAD) makes ALSA's
  snd_card_next report one card;
- the device: ALSA_CONFIG_PATH names a configuration of the test's own in which "default" is
  ALSA's file plugin over its null device. The game's samples reach the null device unchanged
  (nothing converts between them) and the plugin writes them raw to a file. Told not to
  truncate, the plugin never reuses a name: every opening of the device, one for each sound
  the game plays, gets a file of its own, out.raw, then out.raw.0001, out.raw.0002...

- the pace: the same library shapes the game's writes as a nonblocking card answers them
  (short writes, -EAGAIN, a buffer that fills one frame short of the start threshold, in a fixed
  pattern: see onecard.cpp), and logs for each opening how many frames it took and whether it
  ever ran (openings()). Null itself takes all at once; the pattern does not depend on time.

Nothing else of ALSA is simulated, and the game's code is the game's own.
"""

import os

from vorlane.processes import Failure, check, wait_for

NAME = "out.raw"


def shim():
    path = os.environ.get("VORLANE_ONE_CARD", "")
    check(os.path.isfile(path), f"VORLANE_ONE_CARD names no file: {path!r} (run the test through ctest)")
    return os.path.abspath(path)


class SimulatedCard:
    def __init__(self, work):
        self.folder = os.path.join(work, "alsa-card")
        os.makedirs(self.folder, exist_ok=True)
        self.config = os.path.join(work, "alsa-card.conf")
        with open(self.config, "w") as conf:
            conf.write("pcm.!default {\n"
                       "    type file\n"
                       "    slave.pcm { type null }\n"
                       f"    file \"{os.path.join(self.folder, NAME)}\"\n"
                       "    format \"raw\"\n"
                       "    truncate false\n"
                       "}\n")
        self.log = os.path.join(work, "alsa-card.log")

    def env(self, env):
        """env with the card: the count's shim preloaded and ALSA's configuration the test's."""
        env = dict(env)
        env["LD_PRELOAD"] = ":".join(filter(None, [shim(), env.get("LD_PRELOAD")]))
        env["ALSA_CONFIG_PATH"] = self.config
        env["VORLANE_CARD_LOG"] = self.log
        # A sanitized game must let a preloaded library come before its runtime.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        return env

    def sounds(self):
        """Paths of what ALSA recorded, one per opening of the device, in the order they were opened."""
        names = [n for n in os.listdir(self.folder) if n == NAME or n.startswith(NAME + ".")]
        return [os.path.join(self.folder, n) for n in sorted(names)]

    def read(self, index):
        with open(self.sounds()[index], "rb") as f:
            return f.read()

    def wait_sound(self, index, size, what, timeout=10):
        """Waits until the index-th opening has written at least size bytes; returns its bytes."""
        def grown():
            paths = self.sounds()
            return len(paths) > index and os.path.getsize(paths[index]) >= size

        try:
            wait_for(grown, timeout, f"{what}: ALSA's recording #{index} to reach {size} bytes")
        except Failure as failure:
            raise Failure(f"{failure}; the recordings' sizes: {self.sizes()}") from None
        return self.read(index)

    def openings(self):
        """For each closed opening of the device, in order: (frames it took, whether it ever ran)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            fields = [dict(item.split("=") for item in line.split()) for line in f]
        return [(int(entry["frames"]), entry["started"] == "1") for entry in fields]

    def sizes(self):
        return [os.path.getsize(p) for p in self.sounds()]
