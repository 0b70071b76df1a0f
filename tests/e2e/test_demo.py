"""The demo end to end on a 3 s cut of the bundled voice: real tarvo, real sound tools on
file sources and sinks, one transmit and one receive pass; its printed table is checked.

Bands: the tools' filters pass the band and stop a fifth of its half-width beyond each
edge, so the 99% power band of the narrow file must reach to within 1050 / (5 x factor) Hz
of lo and hi and stay inside them by no more than that, and the restored file the same
with 210 Hz around 400..2500 Hz. Measured (3 s cut): factor 3 at 1750 Hz gives 1364..2108
(lo..hi 1400..2100) and 313..2493; factor 4 at 1500 Hz gives 1208..1771 (1238..1762) and
330..2515.

Similarity (correlation of the log spectrograms over 400..2500 Hz at the best delay): the
chain is deterministic and gives 0.810 at factor 3 and 0.672 at factor 4 on this cut
(0.923, 0.848 and 0.733 for factors 2, 3 and 4 on the whole sample). For scale: unrelated
speech scores about 0.25, the same voice 10% faster 0.29, the voice shifted up two
semitones 0.79, the voice itself band-limited 0.998. Each figure is bounded on both sides,
0.07 around its measured value: a drop means the voice came back damaged or misaligned, a
rise towards 1 that the restored file is not what went through the two passes.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
PROGRAMS = ("tarvo", "sndinput", "sndoutpt", "tarvo-measure")
ROW = re.compile(r"^(\S+)\s+([\d.]+) s\s+(\d+) \.\.\s+(\d+) Hz\s+(-?[\d.]+) dBFS$", re.M)
SIMILARITY = re.compile(r"^similarity (-?[\d.]+) of restored\.wav to input\.wav", re.M)
CHUNK_SECONDS = 512 / 11025  # one capture chunk at /dec=1; the last chunk is padded

CASES = [
    # factor, freq (None: the defaults), similarity measured
    (3, None, 0.810),
    (4, "1500", 0.672),
]


def have_everything():
    return (all(os.access(os.path.join(BUILD_DIR, p), os.X_OK) for p in PROGRAMS)
            and all(shutil.which(p) for p in ("sox", "soxi")))


@unittest.skipUnless(have_everything(), "needs a build with the tools and tarvo-measure, and sox")
class Demo(unittest.TestCase):
    def run_demo(self, factor, freq):
        out = tempfile.mkdtemp(prefix="tarvo-demo-test-")
        self.addCleanup(shutil.rmtree, out, True)
        command = [os.path.join(TOP, "scripts", "demo.sh"), "--seconds", "3", "--out", out]
        if freq is not None:
            command += ["--factor", str(factor), "--freq", freq]
        env = dict(os.environ, TARVO_DEMO_BUILD_DIR=BUILD_DIR)
        run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=240, cwd=TOP)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return out, run.stdout

    def test_table(self):
        for factor, freq, measured in CASES:
            with self.subTest(factor=factor, freq=freq):
                out, printed = self.run_demo(factor, freq)
                rows = {m[0]: (float(m[1]), float(m[2]), float(m[3]), float(m[4]))
                        for m in ROW.findall(printed)}
                self.assertEqual(sorted(rows), ["input.wav", "narrow.wav", "restored.wav"],
                                 printed)
                centre = float(freq or 1750)
                lo, hi = round(centre - 1050 / factor), round(1050 / factor + centre)
                self.assertIn("<-> %d..%d Hz" % (lo, hi), printed)

                def check_band(name, want_lo, want_hi, margin):
                    _, got_lo, got_hi, _ = rows[name]
                    self.assertTrue(want_lo - margin <= got_lo <= want_lo + margin and
                                    want_hi - margin <= got_hi <= want_hi + margin,
                                    "%s: band %.0f..%.0f, wanted %d..%d within %.0f Hz"
                                    % (name, got_lo, got_hi, want_lo, want_hi, margin))

                check_band("narrow.wav", lo, hi, 1050 / (5 * factor))
                check_band("restored.wav", 400, 2500, 210)

                # Each pass carries the whole recording and the capture tool's second of
                # silence, up to one padded chunk more.
                input_s, narrow_s, restored_s = (rows[n][0] for n in
                                                 ("input.wav", "narrow.wav", "restored.wav"))
                self.assertAlmostEqual(input_s, 3.0, delta=0.01)
                self.assertTrue(input_s + 0.5 <= narrow_s <= input_s + 1.2 + 4 * CHUNK_SECONDS,
                                printed)
                self.assertTrue(narrow_s + 0.5 <= restored_s
                                <= narrow_s + 1.2 + 4 * factor * CHUNK_SECONDS, printed)
                for name in ("input.wav", "narrow.wav", "restored.wav"):
                    self.assertLess(rows[name][3], 0.0, name + " clipped")

                similarity = SIMILARITY.search(printed)
                self.assertIsNotNone(similarity, printed)
                self.assertAlmostEqual(float(similarity.group(1)), measured, delta=0.07)

                self.assertRegex(printed, r"wall time [\d.]+ s")
                for name in ("input", "narrow", "restored"):
                    with open(os.path.join(out, name + ".png"), "rb") as png:
                        self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n", name)

    def test_bad_options_are_refused(self):
        for args in (["--factor", "0"], ["--freq", "abc"], ["--bogus"], ["no-such-file.wav"]):
            with self.subTest(args=args):
                run = subprocess.run([os.path.join(TOP, "scripts", "demo.sh")] + args,
                                     env=dict(os.environ, TARVO_DEMO_BUILD_DIR=BUILD_DIR),
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=30, cwd=TOP)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertTrue(run.stderr.startswith("demo: "), run.stderr)


if __name__ == "__main__":
    unittest.main()
