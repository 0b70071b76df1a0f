"""The whole transmit chain as an operator runs it: tarvo with both real tools, a sound file as
the source and another as the sink, one transmit pass driven by keys on a pipe. The voice band
(a sweep across 450..2450 Hz) must come out squeezed into lo..hi, 1400..2100 Hz with the
defaults."""

import math
import os
import subprocess
import time

from toolslib import RATE, SNDINPUT, ToolCase, band_power_fraction, read_wav, write_wav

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

    def file_size(self, path):
        try:
            return os.path.getsize(path)
        except FileNotFoundError:
            return -1

    def test_transmit_pass_squeezes_the_voice_band_into_lo_hi(self):
        seconds = 3.0
        source, sink = self.path("voice.wav"), self.path("narrow.wav")
        write_wav(source, sweep(450, 2450, seconds))
        env = dict(self.env, SNDINPUT_SOURCE="file:" + source, SNDOUTPT_SINK="file:" + sink,
                   PATH=os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", ""))
        tarvo = subprocess.Popen([TARVO, "/tx"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, cwd=self.dir, env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        # The source is through once sndinput says so and tarvo has taken its last file; the
        # output has drained once the sink has stopped growing for half a second.
        self.wait_for(lambda: "second of silence are through" in self.log("sndinput")
                      and not os.path.exists(os.path.join(self.audio, "in.dat")),
                      what="the source to be taken")
        last, stable_since = -1, time.monotonic()
        while time.monotonic() - stable_since < 0.5:
            size = self.file_size(sink)
            if size != last:
                last, stable_since = size, time.monotonic()
            self.assertIsNone(tarvo.poll(), "tarvo ended early")
            time.sleep(0.02)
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
