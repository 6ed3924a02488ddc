# test_processes.py: a test run by vorlane.processes.run() ends everything it started and removes what it left in
# its temporary folder, and fails when it had to.
import os
import re
import subprocess
import sys
import tempfile
import unittest

# Each main runs in a test process of its own: run() makes it a subreaper and exits.
# Every sleep lasts its whole seconds and this run's process id as a fraction, so that a copy of
# this test running beside it (another build tree, the package build) has sleeps of its own.
RUN = f".{os.getpid()}"
PRELUDE = "import sys\nfrom vorlane.processes import Failure, run, spawn, stop\n"
CASES = [
    # (what, main's body, exit code, commands named as left behind)
    ("a child stopped by the test", f"p = spawn(['sleep', '60{RUN}'], None, '.')\n    stop(p, 'sleep')", 0, []),
    ("a child never stopped", f"spawn(['sleep', '61{RUN}'], None, '.')", 1, [f"sleep 61{RUN}"]),
    ("an orphaned grandchild", f"spawn(['sh', '-c', 'sleep 62{RUN} & exit 0'], None, '.').wait()", 1,
     [f"sleep 62{RUN}"]),
    # The fork that becomes the program is still a shell for a second: it is named as what it execs.
    ("an orphaned fork on its way to exec",
     f"spawn(['sh', '-c', '(sleep 1; exec sleep 67{RUN}) & exit 0'], None, '.').wait()", 1, [f"sleep 67{RUN}"]),
    ("a child left after a failure", f"spawn(['sleep', '63{RUN}'], None, '.')\n    raise Failure('broken')", 1,
     [f"sleep 63{RUN}"]),
    ("a skip, with a child left", f"spawn(['sleep', '64{RUN}'], None, '.')\n    sys.exit(77)", 1, [f"sleep 64{RUN}"]),
    ("a skip", "sys.exit(77)", 77, []),
    # The leader goes on SIGTERM; what it started in its group ignores it and must be killed.
    ("a group member that ignores SIGTERM",
     f"p = spawn(['sh', '-c', '(trap \"\" TERM; exec sleep 65{RUN}) & wait'], None, '.')\n"
     "    import time; time.sleep(0.5)\n    stop(p, 'sh', grace=1)", 0, []),
    # A stopped child holds SIGTERM back until it is continued: stop() must not need SIGKILL.
    ("a stopped child",
     f"import signal\n    from vorlane.processes import wait_for, stopped\n"
     f"    p = spawn(['sleep', '66{RUN}'], None, '.')\n    p.send_signal(signal.SIGSTOP)\n"
     "    wait_for(lambda: stopped(p.pid), 10, 'the child to stop')\n    stop(p, 'sleep', grace=20)\n"
     "    if p.returncode != -signal.SIGTERM: raise Failure(f'ended by signal {-p.returncode}')", 0, []),
]

# (what, main's body, exit code, names reported as left in the test's temporary folder)
TEMP_CASES = [
    ("a file the test removes", "import os, tempfile\n    fd, path = tempfile.mkstemp()\n    os.close(fd)\n"
     "    os.remove(path)", 0, []),
    ("a file left", "import tempfile\n    tempfile.NamedTemporaryFile(prefix='left.', delete=False)", 1, ["left."]),
    ("a folder a child left", "import subprocess\n    subprocess.run(['sh', '-c', 'mkdir \"$TMPDIR/by-child\"'], check=True)",
     1, ["by-child"]),
    ("a skip, with a file left", "import os\n    open(os.path.join(os.environ['TMPDIR'], 'skipped'), 'w').close()\n"
     "    sys.exit(77)", 1, ["skipped"]),
]


def alive(command):
    """Processes of this user whose command line is exactly command, zombies left out."""
    found = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode().strip()
            with open(f"/proc/{name}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if line == command and state != "Z":
            found.append(int(name))
    return found


class RunEndsItsProcesses(unittest.TestCase):
    def test_cases(self):
        for what, body, code, left in CASES:
            with self.subTest(what):
                script = f"{PRELUDE}def main():\n    {body}\nrun(main)\n"
                result = subprocess.run([sys.executable, "-B", "-c", script], capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                named = re.findall(r"^  \d+ (.+)$", result.stdout, re.M)
                self.assertEqual(named, left, result.stdout)
                for command in left + [f"sleep {n}{RUN}" for n in range(60, 68)]:
                    self.assertEqual(alive(command), [], f"{command} outlived the test process")


class RunRemovesWhatWasLeftInItsTemporaryFolder(unittest.TestCase):
    def test_cases(self):
        for what, body, code, left in TEMP_CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as given:
                script = f"{PRELUDE}def main():\n    {body}\nrun(main)\n"
                result = subprocess.run([sys.executable, "-B", "-c", script], capture_output=True, text=True,
                                        timeout=60, env=dict(os.environ, TMPDIR=given))
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                report = re.search(r"^FAIL: left in the test's temporary folder .*\n((?:  .+\n?)*)", result.stdout, re.M)
                named = report.group(1).split() if report else []
                self.assertEqual(len(named), len(left), result.stdout)
                for name, start in zip(named, left):
                    self.assertTrue(name.startswith(start), result.stdout)
                # The test's own folder lay inside the one it was given, and is gone.
                self.assertEqual(os.listdir(given), [], result.stdout)


if __name__ == "__main__":
    unittest.main()
