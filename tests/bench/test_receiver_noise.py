"""The noise after the receiver: each system's output at an SNR against its own output with no
channel, and for tarvo the receive passes with the frequency correction off, since the
correction can settle a few hertz off on a tuned signal in noise and shift the whole restored
voice, which a waveform comparison would count as noise."""

import math
import os
import random
import shutil
import tempfile
import unittest

from channel_bench.experiments import Channel
from channel_bench.scoring import receiver_snrs
from channel_bench.sound import write_floats

RATE = 8000


def voice(shift_hz=0.0):
    """Two seconds of three partials, every frequency moved by shift_hz."""
    return [sum(a * math.sin(2 * math.pi * (f + shift_hz) * i / RATE)
                for a, f in ((0.3, 310), (0.2, 620), (0.1, 1240))) for i in range(2 * RATE)]


def noisy(samples, snr_db, gain=0.8, seed=1):
    """samples times gain plus white noise snr_db below their power."""
    power = sum(v * v for v in samples) / len(samples) * gain * gain
    rng = random.Random(seed)
    sigma = math.sqrt(power / 10 ** (snr_db / 10))
    return [gain * v + rng.gauss(0, sigma) for v in samples]


class ReceiverNoise(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bench-noise-")
        self.addCleanup(shutil.rmtree, self.dir)

    def wav(self, name, samples):
        path = os.path.join(self.dir, name + ".wav")
        write_floats(path, samples, RATE)
        return path

    def row(self, experiment, system, channel, output):
        return {"voice": "v", "experiment": experiment, "system": system, "channel": channel,
                "output": output}

    def test_tarvo_from_its_passes_without_the_correction(self):
        clean, at10 = voice(), Channel(snr=10)
        ceilings = [self.row("ceiling", s, Channel(), self.wav(s[:5] + "-clean", clean))
                    for s in ("SSB", "tarvo 4")]
        # With the correction on, the restored voice is shifted by a few hertz: no sample of
        # it sits where the clean output has it.
        results = [self.row("snr", "SSB", at10, self.wav("ssb-10", noisy(clean, 10))),
                   self.row("snr", "tarvo 4", at10,
                            self.wav("tarvo-10", noisy(voice(shift_hz=8), 16)))]
        linear = [self.row("noise", "tarvo 4, AFC off", Channel(),
                           self.wav("plain-clean", [0.5 * v for v in clean])),
                  self.row("noise", "tarvo 4, AFC off", at10,
                           self.wav("plain-10", noisy([0.5 * v for v in clean], 16, 1.3)))]
        receiver_snrs(results, ceilings, linear)
        ssb, tarvo = results
        self.assertAlmostEqual(ssb["rx_snr"], 10, delta=0.3)
        self.assertAlmostEqual(tarvo["rx_snr"], 16, delta=0.3)

    def test_no_figure_where_the_plain_pass_failed(self):
        clean, at10 = voice(), Channel(snr=10)
        ceilings = [self.row("ceiling", "tarvo 4", Channel(), self.wav("clean", clean))]
        results = [self.row("snr", "tarvo 4", at10,
                            self.wav("tarvo-10", noisy(voice(shift_hz=8), 16)))]
        linear = [self.row("noise", "tarvo 4, AFC off", Channel(), self.wav("plain", clean)),
                  self.row("noise", "tarvo 4, AFC off", at10, None)]
        receiver_snrs(results, ceilings, linear)
        self.assertNotIn("rx_snr", results[0])


if __name__ == "__main__":
    unittest.main()
