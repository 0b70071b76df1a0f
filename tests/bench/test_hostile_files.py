"""Hostile sound files against the bench programs, which take files from anywhere: headers
claiming 20 MHz, 200 MHz or 1 Hz, a 2 GB sparse file, NaN, infinite and absurdly large samples
(beyond +-10^6, towards where sums of squares overflow) are refused by tarvo-measure,
tarvo-channel and tarvo-process with one line and status 1 (under a memory limit that a
regression would hit); an output that is the input is refused whatever its spelling; and a
disk that fills under the output leaves what stood there and no temporary file."""

import math
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

from tarvokit.wav import write_float_wav

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
MEASURE = os.path.join(BUILD_DIR, "tarvo-measure")
CHANNEL = os.path.join(BUILD_DIR, "tarvo-channel")
PROCESS = os.path.join(BUILD_DIR, "tarvo-process")
RATE = 8000
MEMORY_LIMIT = 1 << 30  # far above what a refused file needs, far below what it claims


def _sanitized(program):
    """Whether program is built with AddressSanitizer, whose shadow memory no address-space
    limit leaves room for."""
    try:
        with open(program, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


def _limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run(args, env=None, cwd=None):
    limit = None if _sanitized(args[0]) else _limit_memory
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60, env=env, cwd=cwd, preexec_fn=limit)


def full_disk(after, name=None):
    """The environment of a program on a disk with room for after more bytes (in files whose
    path ends in name, when given). In a sanitizer build the shim comes before the sanitizer
    runtime, which ASan refuses unless told."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = dict(os.environ, LD_PRELOAD=os.environ["FULL_DISK_SHIM"], FULL_DISK_AFTER=str(after),
               ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
    if name is not None:
        env["FULL_DISK_NAME"] = name
    return env


def tone(seconds=2.0):
    return [0.3 * math.sin(2 * math.pi * 1000 * k / RATE) for k in range(int(seconds * RATE))]


@unittest.skipUnless(all(os.access(p, os.X_OK) for p in (MEASURE, CHANNEL, PROCESS)),
                     "needs a build with the bench programs")
class HostileFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvo-hostile-files-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.good = self.path("good.wav")
        write_float_wav(self.good, tone(), RATE)

    def path(self, name):
        return os.path.join(self.dir, name)

    def hostile(self, kind):
        """Makes the hostile file of that kind; returns its path and the words of its refusal."""
        path = self.path(kind.replace(" ", "_") + ".wav")
        samples = tone()
        if kind in ("20 MHz", "200 MHz", "1 Hz"):
            rate = {"20 MHz": 20000000, "200 MHz": 200000000, "1 Hz": 1}[kind]
            write_float_wav(path, samples, rate)
            return path, "claims a sample rate of %d Hz" % rate
        if kind == "2 GB sparse":
            frames = (2 << 30) // 4
            write_float_wav(path, [], RATE, frames=frames)
            os.truncate(path, 44 + 4 * frames)  # a hole: no disk used
            return path, "is longer than"
        value = {"NaN": float("nan"), "+Inf": float("inf"), "-Inf": float("-inf"),
                 "3e38": 3e38, "-2e6": -2e6}[kind]
        samples[RATE // 2] = value
        write_float_wav(path, samples, RATE)
        what = {"NaN": "not a number (NaN)", "+Inf": "infinite", "-Inf": "infinite"}
        return path, what.get(kind, "beyond +-1000000 (+120 dBFS)") + " at 0.500 s"

    def assert_refused(self, result, program, words):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith(program + ": "), lines[0])
        self.assertIn(words, lines[0])

    def test_hostile_inputs_are_refused_by_every_program(self):
        out = self.path("out.wav")
        commands = {
            "tarvo-measure": lambda f: [MEASURE, f],
            "tarvo-measure --similarity": lambda f: [MEASURE, "--similarity", self.good, f],
            "tarvo-measure --intelligibility": lambda f: [MEASURE, "--stoi", self.good, f],
            "tarvo-channel --offset --fading": lambda f: [CHANNEL, f, out, "--offset", "100",
                                                          "--fading", "poor", "--snr", "10"],
            "tarvo-process": lambda f: [PROCESS, f, out],
        }
        for kind in ("20 MHz", "200 MHz", "1 Hz", "2 GB sparse", "NaN", "+Inf", "-Inf", "3e38",
                     "-2e6"):
            path, words = self.hostile(kind)
            for name, command in commands.items():
                with self.subTest(file=kind, program=name):
                    result = run(command(path))
                    self.assert_refused(result, name.split()[0], words)
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(os.path.exists(out))
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     sorted(["good.wav", os.path.basename(path)]))
            os.remove(path)

    def test_an_output_that_is_the_input_is_refused(self):
        os.mkdir(self.path("sub"))
        os.link(self.good, self.path("hard.wav"))
        os.symlink("good.wav", self.path("soft.wav"))
        with open(self.good, "rb") as f:
            original = f.read()
        spellings = ["good.wav", "./good.wav", "sub/../good.wav", self.good, "hard.wav",
                     "soft.wav"]
        for program in (CHANNEL, PROCESS):
            for output in spellings:
                with self.subTest(program=os.path.basename(program), output=output):
                    result = run([program, "good.wav", output], cwd=self.dir)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("is the input file", result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    with open(self.good, "rb") as f:
                        self.assertEqual(f.read(), original)
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     ["good.wav", "hard.wav", "soft.wav", "sub"])

    @unittest.skipUnless(os.environ.get("FULL_DISK_SHIM"), "needs the full-disk shim")
    def test_a_disk_that_fills_leaves_the_old_output_and_no_temporary(self):
        out = self.path("out.wav")
        env = full_disk(4096)
        for program in (CHANNEL, PROCESS):
            with self.subTest(program=os.path.basename(program)):
                with open(out, "wb") as f:
                    f.write(b"the last run's output")
                result = run([program, self.good, out], env=env)
                self.assert_refused(result, os.path.basename(program),
                                    "cannot write sound file " + out)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"the last run's output")
                self.assertEqual(sorted(os.listdir(self.dir)), ["good.wav", "out.wav"])
                # Without the full disk the same command replaces the old output whole.
                self.assertEqual(run([program, self.good, out]).returncode, 0)
                self.assertIn("2.00 s", run([MEASURE, out]).stdout)
                self.assertEqual(sorted(os.listdir(self.dir)), ["good.wav", "out.wav"])


if __name__ == "__main__":
    unittest.main()
