"""Running the bench's programs: a failure is one BenchError with the end of what it said."""

import os
import subprocess


class BenchError(Exception):
    pass


def run(command):
    """Runs command (a list) without input; its standard output, or BenchError."""
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise BenchError("%s failed (status %d): %s" % (
            os.path.basename(command[0]), done.returncode,
            (done.stderr or done.stdout).strip()[-1500:]))
    return done.stdout


def sox(*args):
    run(["sox", "-D"] + list(args))
