"""sndinput's frequency correction on the radio side: the bundled voice squeezed by a real
tarvo transmit pass at a centre 60 Hz above the receiver's is found and followed (the log
says so, and the decimated stream's band is back where a tuned one lies); with
SNDTOOLS_AFC=off it stays where it came, and a bad value is refused at start. Through the
channel's noise at 0 dB it is still found."""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from tarvokit import file_pass
from tarvokit.tool_tests import RATE, SNDINPUT, ToolCase, _fft, decode, take_files

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
BUILD = os.environ.get("TARVO_BUILD_DIR", "")
DEC, FC, HIGH = 12, 1750, 60
STREAM = RATE / DEC


def transmit(voice, sink, freq):
    """A real tarvo transmit pass of voice at factor 3, its narrow band at freq Hz."""
    subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "demo_pass.py"), "tx", voice,
                    sink, "--bin-dir", BUILD, "--factor", "3", "--freq", str(freq)],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def low_edge(samples):
    """Where the band in a complex stream begins: the lowest frequency (Hz, from -STREAM/2 on)
    whose power comes within 20 dB of the band's median."""
    size = 256
    spectrum = [0.0] * size
    window = [0.5 - 0.5 * math.cos(2 * math.pi * k / size) for k in range(size)]
    for start in range(0, len(samples) - size + 1, size // 2):
        for b, value in enumerate(_fft([samples[start + k] * window[k] for k in range(size)])):
            spectrum[b] += abs(value) ** 2
    # Bins from -STREAM/2 up.
    ordered = spectrum[size // 2:] + spectrum[:size // 2]
    threshold = sorted(ordered)[size * 3 // 4] / 100
    first = next(b for b, p in enumerate(ordered) if p >= threshold)
    return (first - size // 2) * STREAM / size


@unittest.skipUnless(os.access(os.path.join(BUILD, "tarvo"), os.X_OK), "needs the built tarvo")
class FrequencyCorrection(ToolCase):
    @classmethod
    def setUpClass(cls):
        cls.bands = tempfile.mkdtemp(prefix="afc-")
        voice = os.path.join(SOURCE, "samples", "voice.wav")
        cls.tuned = os.path.join(cls.bands, "tuned.wav")
        cls.high = os.path.join(cls.bands, "high.wav")
        transmit(voice, cls.tuned, FC)
        transmit(voice, cls.high, FC + HIGH)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bands, ignore_errors=True)

    def receive(self, source, **env):
        """sndinput on the radio side over source; the joined samples after the first 4 s."""
        self.start_input(DEC, FC, SNDINPUT_SOURCE="file:" + source, SNDTOOLS_SIDE="radio", **env)
        through = file_pass.through_later(SNDINPUT, self.env)
        data = take_files(self, os.path.join(self.audio, "in.dat"), through)
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        return decode(data)[int(4 * STREAM):]

    def test_a_band_sent_high_is_followed_back_into_place(self):
        tuned_edge = low_edge(self.receive(self.tuned, SNDTOOLS_AFC="off"))
        followed = low_edge(self.receive(self.high))
        log = self.log("sndinput")
        self.assertIn("the other station is", log)
        lines = [line for line in log.splitlines() if "the other station is" in line]
        hz = int(lines[0].split("the other station is ")[1].split(" Hz high")[0])
        self.assertAlmostEqual(hz, HIGH, delta=8)
        self.assertIn("frequency correction: the band sits +", log)
        self.assertAlmostEqual(followed, tuned_edge, delta=8)

    def test_a_weak_band_sent_high_is_found(self):
        # The channel's white noise at 0 dB in 3000 Hz: the band some 6 dB over the noise in it.
        noisy = os.path.join(self.bands, "high-0db.wav")
        subprocess.run([os.path.join(BUILD, "tarvo-channel"), self.high, noisy, "--snr", "0",
                        "--seed", "1"], check=True, capture_output=True, timeout=60)
        self.receive(noisy)
        lines = [line for line in self.log("sndinput").splitlines()
                 if "the other station is" in line]
        self.assertTrue(lines)
        hz = int(lines[0].split("the other station is ")[1].split(" Hz high")[0])
        self.assertAlmostEqual(hz, HIGH, delta=12)

    def test_off_leaves_the_band_where_it_came(self):
        tuned_edge = low_edge(self.receive(self.tuned, SNDTOOLS_AFC="off"))
        left = low_edge(self.receive(self.high, SNDTOOLS_AFC="off"))
        self.assertNotIn("frequency correction", self.log("sndinput"))
        self.assertAlmostEqual(left - tuned_edge, HIGH, delta=8)

    def test_a_tuned_band_is_not_moved(self):
        self.receive(self.tuned)
        log = self.log("sndinput")
        self.assertIn("the other station is on frequency", log)
        self.assertIn("following it at +0.0 Hz", log)

    def test_another_value_is_refused_at_start(self):
        result = self.tool(SNDINPUT, f"/dec={DEC}", f"/fc={FC}", "/chunk=512", "/maxsize=8192",
                           "/of=audio/in.dat", SNDINPUT_SOURCE="file:" + self.tuned,
                           SNDTOOLS_AFC="maybe")
        self.assertEqual(result.returncode, 2)
        self.assertIn("SNDTOOLS_AFC must be on or off", result.stderr)


if __name__ == "__main__":
    unittest.main()
