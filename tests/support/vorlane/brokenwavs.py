# brokenwavs.py: the broken WAV files the audio tests share, as the build wrote them, laid out where a test wants one.
"""One list for the WAV reader's table (C++), the player on a sound server and the game end to end:
tests/audio/brokenwavs.cpp writes the files and broken-wavs.tsv into the folder that
VORLANE_BROKEN_WAVS names. Each row is tagged with the suites that use it.
"""

import os
import shutil

from vorlane.processes import check


class Row:
    def __init__(self, cells):
        self.name, self.kind = cells[0], cells[1]
        self.frames, self.channels, self.rate = int(cells[2]), int(cells[3]), int(cells[4])
        self.heard = float(cells[5])  # the most seconds of sound a player may hear from it
        self.suites = cells[6].split(",")
        self.what = cells[7]

    def make(self, path):
        """Lays the row out at path (any name); returns the other names it made beside it."""
        folder = os.path.dirname(path)
        if self.kind == "file" or self.kind.startswith("sparse:"):
            shutil.copyfile(os.path.join(_folder(), self.name), path)
            if self.kind.startswith("sparse:"):
                os.truncate(path, int(self.kind.split(":", 1)[1]))
        elif self.kind == "folder":
            os.mkdir(path)
        elif self.kind == "fifo":
            os.mkfifo(path)
        elif self.kind == "self-link":
            os.symlink(os.path.basename(path), path)
        elif self.kind.startswith("link-loop:"):
            other = self.kind.split(":", 1)[1]
            os.symlink(other, path)
            os.symlink(os.path.basename(path), os.path.join(folder, other))
            return [other]
        else:
            check(self.kind == "missing", f"{self.name}: unknown kind {self.kind}")
        return []

    def bytes(self):
        """The file's bytes (kind file only)."""
        check(self.kind == "file", f"{self.name} is a {self.kind}, not a file")
        with open(os.path.join(_folder(), self.name), "rb") as f:
            return f.read()


def _folder():
    folder = os.environ.get("VORLANE_BROKEN_WAVS", "")
    check(os.path.isfile(os.path.join(folder, "broken-wavs.tsv")),
          f"VORLANE_BROKEN_WAVS names no table: {folder!r} (run the test through ctest)")
    return folder


def rows(suite):
    """The rows one suite uses, in the table's order."""
    with open(os.path.join(_folder(), "broken-wavs.tsv"), encoding="utf-8") as f:
        table = [Row(line.rstrip("\n").split("\t")) for line in f if line.strip() and not line.startswith("#")]
    chosen = [row for row in table if suite in row.suites]
    check(chosen, f"no broken WAV files for {suite!r} in the table")
    return chosen
