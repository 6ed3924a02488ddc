# processes.py: failures, waiting, and children that end with the test, grandchildren included.
"""Every child goes in a process group of its own and gets SIGTERM should the test die first.
run() makes the test a child subreaper, so that what its children leave behind becomes its own
child; at its end whatever still lives below it is killed, reaped and named, and the test fails.
It also gives the test a temporary folder of its own (TMPDIR, for everything it starts too), which
must be empty at its end: what is left there is named and removed, and the test fails.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77  # the return code ctest is told means "skipped"

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_PF_FORKNOEXEC = 0x40  # a task flag: forked, and not (yet) replaced by a program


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


def missing(tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def unrunnable(program):
    """program, named for a skip, where this machine refuses to start it: Debian 12's kwin_wayland
    carries the file capability cap_sys_resource, which a container's bounding set may lack."""
    try:
        subprocess.run([program, "--version"], stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    except PermissionError:
        return [f"{program} (the system refuses to start it: a file capability outside the bounding set?)"]
    return []


def skip_without(missing_tools):
    """Ends the test as skipped when a tool it needs is missing."""
    if missing_tools:
        log(f"SKIP: missing {', '.join(missing_tools)}")
        raise SystemExit(SKIP)


def _prctl(option, value):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), f"prctl({option})")


def _die_with_parent():
    # A child of a killed test must not outlive it.
    _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(command, env, cwd, out=subprocess.DEVNULL, err=subprocess.STDOUT, pass_fds=()):
    """A child in a process group of its own, so that stop() ends it with all it started."""
    return subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                            pass_fds=pass_fds, start_new_session=True, preexec_fn=_die_with_parent)


def read_line(fd, timeout, what):
    """A line a child writes on a pipe (a display number, a bus address), read within timeout seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"{what}: nothing within {timeout:g} s")
        part = os.read(fd, 256)
        if not part:
            raise Failure(f"{what}: the writer exited first")
        data += part
    return data.decode().strip()


def _processes():
    """pid: (parent pid, process group, state, command line) of every process on the machine."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
            with open(f"/proc/{name}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # gone meanwhile
        fields = stat[stat.rindex(")") + 2:].split()
        found[int(name)] = (int(fields[1]), int(fields[2]), fields[0], command or stat[stat.index("(") + 1:stat.rindex(")")])
    return found


def descendants(root=None):
    """pid: (state, command line) of every process below root (this one by default)."""
    table = _processes()
    children = {}
    for pid, (ppid, _group, _state, _command) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, list(children.get(root or os.getpid(), []))
    while todo:
        pid = todo.pop()
        found[pid] = (table[pid][2], table[pid][3])
        todo += children.get(pid, [])
    return found


def _stat(pid):
    """The fields of /proc/PID/stat after the command's name (the state first), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except OSError:
        return None
    return stat[stat.rindex(")") + 2:].split()


def stopped(pid):
    """Whether the process is stopped by a signal (SIGSTOP): its state is T."""
    fields = _stat(pid)
    return fields is not None and fields[0] == "T"


def _reap_zombies():
    """Reaps every child that has ended: with the subreaper these include orphaned grandchildren."""
    while True:
        try:
            pid, _status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _living(pids):
    return [pid for pid, (state, _command) in descendants().items() if pid in pids and state != "Z"]


def stop(process, name, grace=5):
    """SIGTERM to the group of a child the test started, SIGKILL after grace seconds; reaps the child
    and waits for the rest of its group. Nothing once it was reaped. A stopped child (a hung server
    the test made) is continued, or SIGTERM would wait for it."""
    if process is None or process.returncode is not None:
        return
    group = process.pid
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
        try:
            os.killpg(group, sig)
            if sig == signal.SIGTERM:
                os.killpg(group, signal.SIGCONT)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            log(f"{name} ignored SIGTERM, killing its group")
            continue
        members = lambda: [p for p, (_parent, g, state, _c) in _processes().items() if g == group and state != "Z"]
        deadline = time.monotonic() + wait
        while members() and time.monotonic() < deadline:
            time.sleep(0.02)
        if not members():
            break
        log(f"what {name} started outlived it, killing its group")
    _reap_zombies()


def _forked_only(pid):
    """Whether the process is a fork that has not exec'd: it still shows its parent's command line."""
    fields = _stat(pid)
    return fields is not None and fields[0] != "Z" and int(fields[6]) & _PF_FORKNOEXEC != 0


def end_leftovers(settle=10):
    """Kills and reaps whatever still lives below this process; returns what it found, as text.
    A shell's fork on its way to exec a program is named by that program: forks get up to settle
    seconds to exec first, so that what is named does not depend on the machine's pace. A subshell
    that never execs keeps its shell's name and only makes a failing test end later."""
    deadline = time.monotonic() + settle
    while any(_forked_only(pid) for pid in descendants()) and time.monotonic() < deadline:
        time.sleep(0.01)
    left = {pid: command for pid, (state, command) in descendants().items() if state != "Z"}
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while _living(left) and time.monotonic() < deadline:
        _reap_zombies()
        time.sleep(0.02)
    _reap_zombies()
    return [f"{pid} {command}" for pid, command in sorted(left.items())]


def _private_temp():
    """A temporary folder of the test's own, inside the one it was given, as TMPDIR from now on."""
    folder = tempfile.mkdtemp(prefix="vorlane-test.")
    os.environ["TMPDIR"] = folder
    tempfile.tempdir = folder
    return folder


def _left_in(folder):
    """What is left in the folder, which is then removed."""
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run(main):
    """Runs a test's main: a failure gives exit code 1, a missing tool 77, a process or a file left
    behind 1."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    _prctl(_PR_SET_CHILD_SUBREAPER, 1)
    temp = _private_temp()
    code = 0
    try:
        main()
    except Failure as failure:
        log(f"FAIL: {failure}")
        code = 1
    except SystemExit as leaving:
        code = leaving.code if isinstance(leaving.code, int) else 0 if leaving.code is None else 1
        if not isinstance(leaving.code, int) and leaving.code is not None:
            log(str(leaving.code))
    except BaseException:
        traceback.print_exc()
        code = 1
    if left := end_leftovers():
        log("FAIL: still running at the test's end, now killed:\n  " + "\n  ".join(left))
        code = 1
    if left := _left_in(temp):
        log(f"FAIL: left in the test's temporary folder {temp}, now removed:\n  " + "\n  ".join(left))
        code = 1
    if code == 0:
        log("PASS")
    sys.exit(code)
