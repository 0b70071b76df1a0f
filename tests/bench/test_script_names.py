"""Wildcards in the sound file names given to the scripts: scripts/demo.sh and
scripts/channel.sh --quick take a name such as '*.wav' as the one file of that name, never as
every file it matches (sox would join them), and a file that cannot be read, or a disk that
fills under the demo, ends the script with one line and status 1."""

import os
import shutil
import subprocess
import tempfile
import unittest

from test_hostile_files import full_disk

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
PROGRAMS = ("tarvo", "sndinput", "sndoutpt", "tarvo-measure", "tarvo-channel")
SECONDS = 1.5


def have_everything():
    return (all(os.access(os.path.join(BUILD_DIR, p), os.X_OK) for p in PROGRAMS)
            and all(shutil.which(p) for p in ("sox", "soxi")))


def seconds_of(path):
    return float(subprocess.run(["soxi", "-D", path], check=True, capture_output=True,
                                text=True).stdout)


@unittest.skipUnless(have_everything(), "needs a build with the tools and measures, and sox")
class WildcardNames(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvo-script-names-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        voice = os.path.join(TOP, "samples", "voice.wav")
        # Two files the wildcard matches besides the one of its own name, one at another rate
        # and with two channels, so that sox can join the first but not the second.
        self.sox(voice, "-r", "11025", "-c", "1", "a.wav", "trim", "0", str(SECONDS))
        self.sox(voice, "-r", "8000", "-c", "2", "b.wav", "trim", "0", str(SECONDS))

    def sox(self, *args):
        subprocess.run(["sox", "-D", "--no-glob"] + list(args), check=True, cwd=self.dir)

    def plant(self, kind):
        """The file named '*.wav': a sound file, or bytes that are none."""
        if kind == "sound":
            shutil.copy(os.path.join(self.dir, "a.wav"), os.path.join(self.dir, "*.wav"))
        else:
            with open(os.path.join(self.dir, "*.wav"), "w") as f:
                f.write("not a sound file\n")

    def script(self, name, *args, env=None):
        out = os.path.join(self.dir, "out")
        command = [os.path.join(TOP, "scripts", name), "--out", out] + list(args)
        env = dict(env or os.environ, TARVO_DEMO_BUILD_DIR=BUILD_DIR,
                   TARVO_CHANNEL_BUILD_DIR=BUILD_DIR)
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=200, cwd=self.dir)
        return out, done

    def assert_one_line_failure(self, done, prefix):
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        lines = [line for line in done.stderr.splitlines() if "passes, elapsed" not in line]
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith(prefix), lines[0])
        self.assertNotIn("Traceback", done.stderr)

    def test_a_wildcard_name_is_one_file(self):
        for script, args in (("demo.sh", ["--seconds", "10"]), ("channel.sh", ["--quick"])):
            for kind in ("sound", "no sound"):
                with self.subTest(script=script, file=kind):
                    self.plant(kind)
                    out, done = self.script(script, *args, "*.wav")
                    if kind == "no sound":
                        self.assert_one_line_failure(done, script.split(".")[0] + ": ")
                    elif script == "demo.sh":
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertAlmostEqual(seconds_of(os.path.join(out, "input.wav")),
                                               SECONDS, delta=0.01)
                    else:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        with open(os.path.join(out, "table.txt")) as f:
                            self.assertIn("=== * (%.1f s) ===" % SECONDS, f.read())
                    shutil.rmtree(out, ignore_errors=True)

    @unittest.skipUnless(os.environ.get("FULL_DISK_SHIM"), "needs the full-disk shim")
    def test_a_disk_that_fills_under_the_demo_ends_it_in_one_line(self):
        # The disk fills as the transmit pass saves tarvo's console, after the pass itself.
        env = full_disk(0, "transmit-console.txt")
        _, done = self.script("demo.sh", "--seconds", "1", "a.wav", env=env)
        self.assert_one_line_failure(done, "demo pass: ")
        self.assertIn("No space left on device", done.stderr)

if __name__ == "__main__":
    unittest.main()
