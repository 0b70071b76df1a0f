"""The channel bench end to end: scripts/channel.sh --quick with the real tarvo and tools of
this build (factor 3 and SSB at 0 and +10 dB), and a two-setting grain sweep, one setting
of which tarvo refuses.

The figures are checked for sense, not for their values: each STOI and ESTOI in 0..1, and
for each system a higher STOI at +10 dB than at 0 dB (measured: SSB 0.671 and 0.827,
tarvo 0.588 and 0.644), which fails when the noise is not applied, is applied at the
wrong level, or the receive pass does not get the channel's output. One figure is bounded
on both sides: how much less noise tarvo's receiver lets into the voice than SSB's.
"""

import csv
import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
PROGRAMS = ("tarvo", "sndinput", "sndoutpt", "tarvo-measure", "tarvo-channel")


def have_everything():
    return (all(os.access(os.path.join(BUILD_DIR, p), os.X_OK) for p in PROGRAMS)
            and shutil.which("sox") is not None)


def run_bench(*options):
    out = tempfile.mkdtemp(prefix="tarvo-channel-test-")
    command = [os.path.join(TOP, "scripts", "channel.sh"), "--quick", "--out", out] + \
        list(options)
    env = dict(os.environ, TARVO_CHANNEL_BUILD_DIR=BUILD_DIR)
    run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=100, cwd=TOP)
    return out, run


@unittest.skipUnless(have_everything(), "needs a build with the tools and measures, and sox")
class ChannelQuick(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out, cls.done = run_bench()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_runs_and_writes_the_table(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        with open(os.path.join(self.out, "table.txt")) as f:
            table = f.read()
        for part in ("Round trip with no channel", "equal average power", "reaches 0.6 / 0.7",
                     "tarvo 3", "SSB"):
            self.assertIn(part, table)
        self.assertNotIn("Failed passes", table)
        self.assertIn("passes, elapsed", self.done.stderr)

    def test_figures_are_sane(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        with open(os.path.join(self.out, "results.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        stoi = {}
        for row in rows:
            for name in ("stoi", "estoi"):
                value = float(row[name])
                self.assertTrue(0 <= value <= 1, row)
            stoi[(row["system"], row["experiment"], row["snr_db"])] = float(row["stoi"])
        self.assertEqual(
            sorted(stoi), sorted((s, e, snr) for s in ("SSB", "tarvo 3")
                                 for e, snr in (("ceiling", ""), ("snr", "0"), ("snr", "10"))))
        for system in ("SSB", "tarvo 3"):
            with self.subTest(system=system):
                self.assertGreater(stoi[(system, "snr", "10")], stoi[(system, "snr", "0")])

    def test_tarvos_receiver_lets_in_less_noise(self):
        # The narrow band at factor 3 is 700 Hz wide against SSB's 2400 Hz: 5.4 dB less noise
        # in the restored voice by bandwidth alone (measured 5.0 dB at both points).
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        with open(os.path.join(self.out, "table.txt")) as f:
            table = f.read()
        gains = re.findall(r"^  \+(?:0|10) +\S+ +\S+ \(([+-][\d.]+)\)", table, re.M)
        self.assertEqual(len(gains), 2, table)
        for gain in gains:
            self.assertTrue(3.5 <= float(gain) <= 6.5, table)


@unittest.skipUnless(have_everything(), "needs a build with the tools and measures, and sox")
class SweepQuick(unittest.TestCase):
    def test_a_refused_setting_is_skipped_and_the_other_ranked(self):
        # /window=0.001 gives a grain of no samples, which tarvo refuses.
        out, run = run_bench("--sweep", "--periods", "24", "--windows", "0.001,1.25")
        self.addCleanup(shutil.rmtree, out, True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(out, "sweep.txt")) as f:
            table = f.read()
        self.assertIn("factor 3: /period=24 /window=1.25  clean STOI", table)
        self.assertIn("factor 3 /period=24 /window=0.001: skipped", table)


if __name__ == "__main__":
    unittest.main()
