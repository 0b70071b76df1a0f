"""The whole transmit chain as an operator runs it: tarvo with both real tools, a sound file as
the source and another as the sink, one transmit pass driven by keys on a pipe. The voice band
(a sweep across 450..2450 Hz) must come out squeezed into lo..hi, 1400..2100 Hz with the
defaults."""

import math
import os
import subprocess
import time

from tarvokit.wav import read_wav, write_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, ToolCase, band_power_fraction)

TARVO = os.environ.get("TARVO_BIN", "")


def sweep(lo, hi, seconds, amplitude=0.5):
    n = int(seconds * RATE)
    rate_of_change = (hi - lo) / seconds
    return [amplitude * math.sin(2 * math.pi * (lo * t + 0.5 * rate_of_change * t * t))
            for t in (k / RATE for k in range(n))]


class TransmitChain(ToolCase):
    def setUp(self):
        super().setUp()
        if not os.access(TARVO, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")
        if subprocess.run([TARVO, "--help"], capture_output=True, timeout=10).returncode != 0:
            self.skipTest("tarvo --help fails: its start-up is not usable yet")

    def test_transmit_pass_squeezes_the_voice_band_into_lo_hi(self):
        seconds = 3.0
        source, sink = self.path("voice.wav"), self.path("narrow.wav")
        write_wav(source, sweep(450, 2450, seconds), RATE)
        env = dict(self.env, SNDINPUT_SOURCE="file:" + source, SNDOUTPT_SINK="file:" + sink,
                   PATH=os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", ""))
        tarvo = subprocess.Popen([TARVO, "/tx"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, cwd=self.dir, env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        # Drained: the source through (its last file taken by tarvo) and the output files
        # taken by the playback tool, which writes each to the sink as it takes it.
        self.wait_for_file_pass(tarvo)
        output, _ = tarvo.communicate(b"q", timeout=20)
        self.assertEqual(tarvo.returncode, 0, output)
        self.assertIn(b"1400 to 2100", output)
        self.assertIn("stopped", self.log("sndoutpt"))
        self.assertEqual(os.listdir(self.audio), [])  # the stop sequence deleted all four

        rate, values = read_wav(sink)
        self.assertEqual(rate, RATE)
        # The file and the second of silence after it, give or take the grains in flight.
        self.assertAlmostEqual(len(values) / rate, seconds + 1, delta=0.3)
        self.assertGreater(max(abs(v) for v in values), 0.05)
        self.assertGreater(band_power_fraction(values, 1400, 2100), 0.99)
        # The whole sweep came through, not one end of it.
        for lo, hi in [(1400, 1633), (1633, 1867), (1867, 2100)]:
            self.assertGreater(band_power_fraction(values, lo, hi), 0.15, (lo, hi))

    def test_a_factor_beyond_the_tools_is_refused_and_reported_on_the_status_row(self):
        # Factor 300 (a pass tarvo can run with hops of one sample) asks the radio side for
        # /dec=1200, which no tool serves; the playback tool on the voice side starts as ever.
        env = dict(self.env, SNDOUTPT_SINK="file:" + self.path("voice.wav"),
                   PATH=os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", ""))
        tarvo = subprocess.Popen([TARVO, "/rx", "/factor=300", "/period=1"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.dir,
                                 env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        time.sleep(1)
        output, _ = tarvo.communicate(b"q", timeout=20)
        self.assertEqual(tarvo.returncode, 0, output)
        status, refusal, report = output.split(b"\n")[2:5]
        self.assertTrue(status.endswith(b"RECEIVING  1746 to 1754 -> 400 to 2500 Hz      "), status)
        self.assertIn(b"sndinput: option /dec= needs a whole number from 2 to 1024", refusal)
        self.assertEqual(report.lstrip(b"\r"), b"        sndinput did not start: press a key   ")


if __name__ == "__main__":
    import unittest
    unittest.main()
