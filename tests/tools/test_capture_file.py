"""sndinput with a sound file as its source: a tone lands at its baseband offset at the stream
rate, and the stream comes through the exchange complete and in order however the files are
taken."""

import math
import os
import random

from tarvokit.wav import write_float_wav, write_wav
from tarvokit import file_pass
from tarvokit.tool_tests import (RATE, SNDINPUT, ToolCase, decode, phase_step_errors, take_files, tone_frequency, tones)


class CaptureFromFile(ToolCase):
    def capture(self, source, dec, fc, chunk=512, maxsize=8192, delays=(0, 0), sizes=None):
        """Runs sndinput over source and takes all its files; returns the joined samples."""
        self.start_input(dec, fc, chunk, maxsize, SNDINPUT_SOURCE="file:" + source)
        through = file_pass.through_later(SNDINPUT, self.env)
        data = take_files(self, os.path.join(self.audio, "in.dat"), through, delays, sizes)
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        self.assertEqual(len(data) % (4 * chunk), 0)
        return decode(data)

    def test_tone_lands_at_its_offset_at_the_stream_rate(self):
        # File rate, decimation, centre, tone offset: the voice side, a narrow band at an odd
        # centre, and files at other rates that must be resampled.
        cases = [(RATE, 4, 1450, 500), (RATE, 12, 1750.5, -210), (44100, 4, 1450, -800),
                 (8000, 12, 1750, 300)]
        seconds = 2.0
        for file_rate, dec, fc, offset in cases:
            with self.subTest(file_rate=file_rate, dec=dec, fc=fc, offset=offset):
                source = self.path(f"tone{file_rate}.wav")
                write_wav(source, tones([fc + offset], seconds, file_rate), file_rate)
                samples = self.capture(source, dec, fc)
                stream_rate = RATE / dec
                # The file and its second of silence, cut into whole chunks of 512.
                expected = (seconds + 1) * stream_rate
                self.assertLessEqual(abs(len(samples) - expected), 512)
                steady = samples[int(0.1 * stream_rate):int((seconds - 0.1) * stream_rate)]
                self.assertAlmostEqual(tone_frequency(steady, stream_rate), offset, delta=1.0)
                # A tone at half of full scale: 0.5 x 8192 on the voice side (room for
                # tarvo's transmit gain below its clip), 0.5 x 20000 on the radio side.
                level = sum(abs(z) for z in steady) / len(steady)
                wanted = 4096 if (dec, fc) == (4, 1450) else 10000
                self.assertAlmostEqual(level, wanted, delta=0.015 * wanted)
                tail = samples[int((seconds + 0.2) * stream_rate):]
                self.assertLess(max(abs(z) for z in tail), 2)

    def test_a_sample_rate_beyond_the_converter_is_refused_at_start(self):
        # The header's rate field says what it likes; the start command refuses at once with
        # the reason and a failure status, instead of a background process that crashes.
        for claimed, served in ((2147483647, False), (999, False), (768001, False),
                                (768000, True), (1000, True)):
            with self.subTest(rate=claimed):
                source = self.path(f"rate{claimed}.wav")
                write_wav(source, tones([1450], 0.2, 8000), 8000)
                with open(source, "r+b") as f:  # the rate and the byte rate of the header
                    f.seek(24)
                    f.write(claimed.to_bytes(4, "little"))
                    f.write(min(claimed * 2, 2**32 - 1).to_bytes(4, "little"))
                if served:
                    self.assertGreater(len(self.capture(source, 4, 1450)), 0)
                else:
                    result = self.tool(SNDINPUT, "/dec=4", "/fc=1450", "/chunk=512",
                                       "/maxsize=8192", "/of=audio/in.dat",
                                       SNDINPUT_SOURCE="file:" + source)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(f"claims a sample rate of {claimed} Hz", result.stderr)

    def test_samples_that_are_not_finite_are_silence_or_full_scale(self):
        # A float file with a tenth of a second of NaN or infinities amid a tone: NaN is
        # silence, an infinity full scale (a clipped sample), and neither reaches the filters,
        # where one would spread to all that follows; sndinput runs on and says so once.
        dec, fc, offset = 4, 1450, 312.5
        stream_rate = RATE / dec
        for kind, value in (("NaN", float("nan")), ("+Inf", float("inf")),
                            ("-Inf", float("-inf"))):
            with self.subTest(kind=kind):
                values = tones([fc + offset], 2.0)
                values[int(0.8 * RATE):int(0.9 * RATE)] = [value] * int(0.1 * RATE)
                source = self.path(f"nonfinite{kind}.wav")
                write_float_wav(source, values, RATE)
                samples = self.capture(source, dec, fc)
                self.assertFalse(any(-32768 in (z.real, z.imag) for z in samples))
                after = samples[int(1.0 * stream_rate):int(1.9 * stream_rate)]
                level = sum(abs(z) for z in after) / len(after)
                self.assertAlmostEqual(level, 4096, delta=0.015 * 4096)
                if kind == "NaN":
                    stretch = samples[int(0.83 * stream_rate):int(0.87 * stream_rate)]
                    self.assertLess(max(abs(z) for z in stretch), 50)
                self.assertEqual(len(self.log("sndinput").split("not finite numbers")), 2)
                os.remove(os.path.join(self.run_dir, "sndinput.log"))

    def test_stream_arrives_complete_and_in_order_at_random_delays(self):
        dec, fc, offset, seconds = 4, 1450, 312.5, 3.0
        source = self.path("tone.wav")
        write_wav(source, tones([fc + offset], seconds), RATE)
        # 100-sample chunks of 400 bytes; a file holds at most two of them.
        reference = self.capture(source, dec, fc, chunk=100, maxsize=1000)
        random.seed(5)
        sizes = []
        slow = self.capture(source, dec, fc, chunk=100, maxsize=1000, delays=(0, 0.02),
                            sizes=sizes)
        self.assertEqual(slow, reference)
        self.assertTrue(all(size in (400, 800) for size in sizes), sizes)
        self.assertIn(800, sizes)  # the slow taker let the staging file fill up
        stream_rate = RATE / dec
        steady = reference[int(0.1 * stream_rate):int((seconds - 0.1) * stream_rate)]
        self.assertEqual(phase_step_errors(steady, offset, stream_rate), [])
        self.assertFalse(os.path.exists(os.path.join(self.audio, "in.tmp")))


if __name__ == "__main__":
    import unittest
    unittest.main()
