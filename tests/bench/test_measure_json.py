"""tarvo-measure's two outputs, the text people read and the JSON the channel bench reads:
the same figures in both (the JSON at full precision), the voice-band figures beside the
standard ones, file names with quotes and backslashes intact, and the exit statuses (2 for a
usage error, 1 for a file it cannot read)."""

import json
import math
import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest

from tarvokit.wav import write_wav

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
MEASURE = os.path.join(BUILD_DIR, "tarvo-measure")
RATE = 11025


def measure(*args):
    return subprocess.run([MEASURE] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)


@unittest.skipUnless(os.access(MEASURE, os.X_OK), "needs a build with tarvo-measure")
class MeasureOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvo-measure-json-")
        # A warbling tone and a noisy copy 25 ms later, 1.5 s each: every figure is defined.
        noise = random.Random(5)
        tone = [0.4 * math.sin(2 * math.pi * (700 + 300 * math.sin(3 * i / RATE)) * i / RATE)
                for i in range(int(1.5 * RATE))]
        cls.lag = lag = int(0.025 * RATE)
        copy = [0.0] * lag + [0.5 * v + 0.02 * noise.gauss(0, 1) for v in tone[:-lag]]
        cls.clean = os.path.join(cls.dir, "clean.wav")
        cls.test = os.path.join(cls.dir, 'a "quoted" \\ name.wav')
        write_wav(cls.clean, tone, RATE)
        write_wav(cls.test, copy, RATE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_json_holds_the_figures_of_the_text(self):
        request = [self.clean, self.test, "--similarity", self.clean, self.test,
                   "--stoi", self.clean, self.test, "--estoi", self.clean, self.test]
        text, data = measure(*request), measure("--json", *request)
        self.assertEqual((text.returncode, data.returncode), (0, 0), text.stderr + data.stderr)
        figures = json.loads(data.stdout)
        lines = text.stdout.splitlines()

        self.assertEqual([f["file"] for f in figures["files"]], [self.clean, self.test])
        for f, line in zip(figures["files"], lines[1:3]):
            with self.subTest(file=f["file"]):
                duration, lo, hi, peak = re.search(
                    r"([\d.]+) s +(\d+) \.\. +(\d+) Hz +(-?[\d.]+) dBFS", line).groups()
                self.assertEqual("%.2f" % f["duration_s"], duration)
                self.assertEqual(("%.0f" % f["band_lo_hz"], "%.0f" % f["band_hi_hz"]), (lo, hi))
                self.assertEqual("%.1f" % f["peak_dbfs"], peak)

        s = figures["similarity"]
        self.assertEqual((s["reference"], s["test"]), (self.clean, self.test))
        self.assertIn("similarity %.3f of" % s["correlation"], lines[3])
        self.assertIn("delay %.3f s" % s["delay_s"], lines[3])
        self.assertAlmostEqual(s["delay_s"], 0.025, delta=0.01)

        self.assertEqual([r["measure"] for r in figures["intelligibility"]], ["stoi", "estoi"])
        for r, line in zip(figures["intelligibility"], lines[4:6]):
            with self.subTest(measure=r["measure"]):
                self.assertEqual((r["clean"], r["test"]), (self.clean, self.test))
                self.assertTrue(line.endswith(": %.4f" % r["value"]), line)
                self.assertIn("delay %.4f s" % r["delay_s"], line)
                self.assertAlmostEqual(r["delay_s"], self.lag / RATE, delta=1e-3)
                self.assertAlmostEqual(r["gain_db"], 6.0, delta=0.5)
                self.assertEqual(r["bands"], "all")

    def test_voice_bands_follow_each_standard_figure(self):
        request = ["--stoi", self.clean, self.test, "--estoi", self.clean, self.test,
                   "--voice-bands"]
        text, data = measure(*request), measure("--json", *request)
        self.assertEqual((text.returncode, data.returncode), (0, 0), text.stderr + data.stderr)
        entries = json.loads(data.stdout)["intelligibility"]
        lines = text.stdout.splitlines()
        self.assertEqual([(r["measure"], r["bands"]) for r in entries],
                         [("stoi", "all"), ("stoi", "voice"), ("estoi", "all"),
                          ("estoi", "voice")])
        self.assertEqual(len(lines), 4)
        for r, line in zip(entries, lines):
            with self.subTest(measure=r["measure"], bands=r["bands"]):
                label = ("voice-band " if r["bands"] == "voice" else "") + r["measure"]
                self.assertTrue(line.startswith(label + " of "), line)
                self.assertTrue(line.endswith(": %.4f" % r["value"]), line)
        # The standard figures are those of a run without the modifier.
        plain = json.loads(measure("--json", *request[:-1]).stdout)["intelligibility"]
        self.assertEqual([entries[0], entries[2]], plain)

    def test_a_silent_file_has_no_band_and_no_peak(self):
        silent = os.path.join(self.dir, "silent.wav")
        write_wav(silent, [0.0] * RATE, RATE)
        done = measure("--json", silent)
        self.assertEqual(done.returncode, 0, done.stderr)
        f = json.loads(done.stdout)["files"][0]
        self.assertEqual((f["band_lo_hz"], f["band_hi_hz"], f["peak_dbfs"]), (None, None, None))
        self.assertEqual(f["duration_s"], 1.0)

    def test_exit_statuses(self):
        missing = os.path.join(self.dir, "missing.wav")
        cases = [
            # arguments, status
            (["--bogus", self.clean], 2),
            ([], 2),
            (["--json"], 2),
            (["--stoi", self.clean], 2),
            (["--stoi", self.clean, self.test, "--delay", "soon"], 2),
            (["--stoi", self.clean, self.test, "--delay", "61"], 2),
            ([missing], 1),
            (["--json", "--stoi", self.clean, missing], 1),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                done = measure(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith("tarvo-measure: "), done.stderr)


if __name__ == "__main__":
    unittest.main()
