# isolated.py COMMAND [ARGS...]: runs a test that is not a Python script as vorlane.processes.run()
# runs one: with a temporary folder of its own, which must be empty at its end, and nothing it
# started left running. Its exit code is the command's, or 1 for what it left behind.
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vorlane.processes import run  # noqa: E402

# A desktop session has a runtime folder; where the tests run without one, the test gets one of its
# own, beside its temporary folder: Qt would otherwise make "runtime-<user>" in it and leave it.
runtime = None
if not os.environ.get("XDG_RUNTIME_DIR"):
    runtime = tempfile.mkdtemp(prefix="vorlane-runtime.")
    os.environ["XDG_RUNTIME_DIR"] = runtime


def main():
    try:
        code = subprocess.call(sys.argv[1:])
    finally:
        if runtime:
            shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(code if code >= 0 else 128 - code)


run(main)
