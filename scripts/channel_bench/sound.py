"""The bench's sound files in 32-bit float, read and written through sox, so that no 16-bit
rounding floor sits in a band the scores weigh."""

import array
import subprocess
import sys

from .commands import BenchError

FLOAT = ["-e", "floating-point", "-b", "32"]   # sox's options for a float WAV output


def _raw(rate=None):
    return ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-L"] + \
        (["-r", str(rate)] if rate else [])


def rate_of(path):
    done = subprocess.run(["soxi", "-r", path], capture_output=True, text=True)
    if done.returncode != 0:
        raise BenchError("soxi cannot read %s: %s" % (path, done.stderr.strip()))
    return int(float(done.stdout))


def read_floats(path):
    """The rate and the samples (floats, full scale 1, the mono mix) of any sound file."""
    done = subprocess.run(["sox", "-D", "--no-glob", path, "-c", "1"] + _raw() + ["-"],
                          capture_output=True)
    if done.returncode != 0:
        raise BenchError("sox cannot read %s: %s" % (path, done.stderr.decode().strip()))
    samples = array.array("f", done.stdout)
    if sys.byteorder == "big":
        samples.byteswap()
    return rate_of(path), samples


def write_floats(path, samples, rate):
    """Writes floats (full scale 1) as a mono 32-bit float WAV at rate Hz."""
    samples = array.array("f", samples)
    if sys.byteorder == "big":
        samples.byteswap()
    done = subprocess.run(["sox", "-D"] + _raw(rate) + ["-"] + FLOAT + ["--no-glob", path],
                          input=samples.tobytes(), capture_output=True)
    if done.returncode != 0:
        raise BenchError("sox cannot write %s: %s" % (path, done.stderr.decode().strip()))
