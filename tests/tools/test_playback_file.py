"""sndoutpt with a sound file as its sink: a baseband tone is played at the centre frequency
plus its offset, every sample taken from the exchange is played once and in order, and the WAV
file is complete once /quit has returned."""

import os
import random

from tarvokit.wav import read_wav
from tarvokit.tool_tests import (RATE, SNDOUTPT, ToolCase, baseband_tone, encode, publish_files, real_tone_frequency)


class PlaybackToFile(ToolCase):
    def play(self, data, dec, fc, pieces, delays=(0, 0), name="out.wav"):
        """Publishes data in pieces to a running sndoutpt, stops it, returns the WAV's values."""
        sink = self.path(name)
        self.start_output(dec, fc, SNDOUTPT_SINK="file:" + sink)
        publish_files(os.path.join(self.audio, "out.dat"), data, pieces, delays)
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        rate, values = read_wav(sink)
        self.assertEqual(rate, RATE)
        return values

    def test_tone_plays_at_the_centre_plus_its_offset(self):
        for dec, fc, offset in [(4, 1450, -700), (12, 1750, 250), (20, 1750.5, -100)]:
            with self.subTest(dec=dec, fc=fc, offset=offset):
                stream_rate = RATE / dec
                count = int(2 * stream_rate)
                data = encode(baseband_tone(offset, count, stream_rate))
                values = self.play(data, dec, fc, [len(data)], name=f"out{dec}.wav")
                self.assertEqual(len(values), count * dec)
                steady = values[len(values) // 10:len(values) * 9 // 10]
                self.assertAlmostEqual(real_tone_frequency(steady, fc + offset), fc + offset,
                                       delta=1.0)
                peak = max(abs(v) for v in steady)
                # tarvo's clip level 20000 plays as full scale.
                self.assertAlmostEqual(peak, 8000 / 20000, delta=0.01)

    def test_every_sample_played_once_in_order_at_random_delays(self):
        dec, fc, offset = 12, 1750, 130
        stream_rate = RATE / dec
        data = encode(baseband_tone(offset, 3000, stream_rate))
        reference = self.play(data, dec, fc, [len(data)], name="whole.wav")
        # Pieces of any byte count, samples split between files included.
        random.seed(11)
        pieces = []
        while sum(pieces) < len(data):
            pieces.append(min(random.randint(1, 1500), len(data) - sum(pieces)))
        self.assertTrue(any(size % 4 for size in pieces))
        pieced = self.play(data, dec, fc, pieces, delays=(0, 0.01), name="pieces.wav")
        self.assertEqual(pieced, reference)
        self.assertIn(f"wrote 3000 samples from {len(pieces)} files", self.log("sndoutpt"))


if __name__ == "__main__":
    import unittest
    unittest.main()
