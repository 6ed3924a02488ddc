# harness.py: what every Python test harness here needs: failures, waiting, and children that end with the test.
"""Standard library only; imported by the end-to-end tests and by the audio layer's sound-server test."""

import ctypes
import os
import signal
import subprocess
import time


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


def wait_for(condition, timeout, what, interval=0.05):
    """Polls condition until it returns something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"gave up after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def die_with_parent():
    # PR_SET_PDEATHSIG: a child of a killed test must not outlive it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM, 0, 0, 0)


def kill_group(process, name, grace=5):
    """SIGTERM to the group of a process the test started, SIGKILL after grace seconds; nothing once it was reaped."""
    if process is None or process.returncode is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            if sig == signal.SIGTERM:
                log(f"{name} ignored SIGTERM, killing its group")


def spawn(command, env, cwd, out, err=subprocess.STDOUT):
    """A child in a process group of its own, so that the test can end it with all it started."""
    return subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                            start_new_session=True, preexec_fn=die_with_parent)
