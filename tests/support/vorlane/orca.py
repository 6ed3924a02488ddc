# orca.py: Debian's screen reader, Orca, listening to the session, and what it said.
"""Orca runs with a home, settings and a speech server of its own, in French. Its speech server,
speech-dispatcher, speaks through a module that makes no sound (the generic module running `true`,
on ALSA's null device) and logs at its highest level every message it is given
('Queueing message |...|'): that log is what Orca said. Orca's own debug file is buffered and
comes too late to wait on.

Orca's launcher kills (with --replace) or gives way to (without it) every process named "orca"
of the user on the whole machine: another test's, or the developer's own screen reader. This
runs the same launcher with that search, and its renaming of the process, left out.
"""

import html
import json
import os
import re
import subprocess
import time

from vorlane.processes import check, missing, stop, wait_for

ORCA = "/usr/bin/orca"
GENERIC_MODULE = "/usr/lib/speech-dispatcher-modules/sd_generic"

LAUNCHER = """
import runpy, sys
launcher = runpy.run_path(sys.argv[1])
launcher["main"].__globals__.update(otherOrcas=lambda: [], setProcessName=lambda name: False)
sys.argv = ["orca"] + sys.argv[2:]
sys.exit(launcher["main"]())
"""
QUEUED = re.compile(r"Queueing message \|(.*?)\| with priority", re.S)


# The French locale's source, which localedef compiles for Orca alone: from libatspi 2.56 on
# (Debian 13) the role names Orca says ("cadre", "bouton") are libatspi's own, in Orca's
# locale, no longer the program's; the C locale would give them in English.
FRENCH_SOURCE = "/usr/share/i18n/locales/fr_FR"


def missing_tools():
    """What Orca and its speech need, for a skip."""
    lacking = missing(["speech-dispatcher", "localedef"])
    lacking += [path for path in (ORCA, GENERIC_MODULE, FRENCH_SOURCE) if not os.path.exists(path)]
    return lacking


def major_version():
    """Orca's major version, from its own --version (43 on Debian 12, 48 on Debian 13)."""
    said = subprocess.run([ORCA, "--version"], capture_output=True, text=True, timeout=30).stdout
    found = re.search(r"(\d+)\.\d+", said)
    check(found is not None, f"no version in orca --version: {said!r}")
    return int(found.group(1))


def plain(message):
    """A message as Orca sends it (SSML with index marks) as the words it speaks."""
    return " ".join(html.unescape(re.sub(r"<[^>]*>", "", message)).split())


class Orca:
    """speech-dispatcher and Orca in a session (a vorlane.xsession.Session with its bus), until stop()."""

    def __init__(self, session):
        self.session = session
        self.folder = os.path.join(session.dir, "orca")
        self.log = os.path.join(self.folder, "speech", "speech-dispatcher.log")
        self.speechd = self.orca = None

    def start(self, timeout=30, mouse_review=False):
        """Starts both and waits for Orca's first words (that the screen reader is on); with
        mouse_review, Orca speaks what lies under the pointer as it moves."""
        config, logs = os.path.join(self.folder, "speechd"), os.path.dirname(self.log)
        home, prefs = os.path.join(self.folder, "home"), os.path.join(self.folder, "prefs")
        locales = os.path.join(self.folder, "locale")
        for folder in (os.path.join(config, "modules"), logs, home, prefs, locales):
            os.makedirs(folder)
        self._write(os.path.join(config, "speechd.conf"),
                    f'LogLevel 5\nLogDir "{logs}"\nAudioOutputMethod "alsa"\nDefaultLanguage "fr"\n'
                    'AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n')
        self._write(os.path.join(config, "modules", "silent.conf"), 'GenericExecuteSynth "true"\nAddVoice "fr" "MALE1" "fr"\n')
        self._write(os.path.join(self.folder, "asound.conf"), "pcm.!default { type null }\n")
        subprocess.run(["localedef", "-i", "fr_FR", "-f", "UTF-8", os.path.join(locales, "fr_FR.UTF-8")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        socket = os.path.join(self.session.env["XDG_RUNTIME_DIR"], "speechd.sock")
        env = dict(self.session.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   LANGUAGE="fr", LANG="fr_FR.UTF-8", LOCPATH=locales, GSETTINGS_BACKEND="memory",
                   ALSA_CONFIG_PATH=os.path.join(self.folder, "asound.conf"), SPEECHD_ADDRESS=f"unix_socket:{socket}")
        self.speechd = self.session.spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
                                           "--log-dir", logs, "--log-level", "5", "--socket-path", socket],
                                          "speech-dispatcher.out", env=env)
        wait_for(lambda: self._alive(self.speechd, "speech-dispatcher") and os.path.exists(socket), 20,
                 "speech-dispatcher's socket")
        # Speech on, in speech-dispatcher; mouse review as asked; everything else as Orca ships it.
        self._write(os.path.join(prefs, "user-settings.conf"), json.dumps({
            "general": {"enableSpeech": True, "speechServerFactory": "orca.speechdispatcherfactory",
                        "enableMouseReview": mouse_review},
            "profiles": {"default": {"profile": ["Default", "default"], "pronunciations": {}, "keybindings": {}}},
            "pronunciations": {}, "keybindings": {}}))
        # VORLANE_ORCA_DEBUG=FILE: Orca's debug log there (it slows Orca down).
        debug = ["--debug-file", os.environ["VORLANE_ORCA_DEBUG"]] if os.environ.get("VORLANE_ORCA_DEBUG") else []
        self.orca = self.session.spawn(["/usr/bin/python3", "-c", LAUNCHER, ORCA, "--user-prefs", prefs] + debug,
                                       "orca.out", env=env)
        wait_for(lambda: self._alive(self.orca, "Orca") and self.said(), timeout, "Orca's first words")

    def stop(self):
        stop(self.orca, "Orca")
        stop(self.speechd, "speech-dispatcher")

    @staticmethod
    def _write(path, text):
        with open(path, "w") as f:
            f.write(text)

    @staticmethod
    def _alive(process, name):
        check(process.poll() is None, f"{name} exited early with {process.returncode}")
        return True

    def said(self):
        """Everything Orca said so far, one message an item."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return [plain(m) for m in QUEUED.findall(f.read())]
        except FileNotFoundError:
            return []

    def wait_said(self, since, wanted, timeout):
        """The messages from index `since` on, once each text in wanted was said in one of them;
        None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            self._alive(self.orca, "Orca")
            heard = self.said()[since:]
            if all(any(text in message for message in heard) for text in wanted):
                return heard
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def output(self):
        """What Orca printed, for a failure's message."""
        path = os.path.join(self.session.dir, "orca.out")
        with open(path, errors="replace") as f:
            return f.read().strip()

