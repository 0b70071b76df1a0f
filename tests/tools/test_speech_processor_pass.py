"""The speech processor through the real sndoutpt: on against off in a real transmit pass of the
bundled voice, off and the voice side bit for bit as without it, malformed amounts refused."""

import math
import os
import subprocess

from tarvokit.wav import read_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, baseband_tone, encode,
                                 power_spectrum, publish_files)

TARVO = os.environ.get("TARVO_BIN", "")
VOICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples",
                     "voice.wav")


def papr_db(values):
    peak = max(v * v for v in values)
    return 10 * math.log10(peak * len(values) / sum(v * v for v in values))


def band_figures(values, fc, stop):
    """The 99 % band (0.5 % of the power cut from each side), in Hz, and the power beyond
    fc +- stop, in dB below the whole."""
    spectrum, width = power_spectrum(values, RATE, 2048)
    total = sum(spectrum)
    below = above = 0.0
    lo, hi = 0, len(spectrum) - 1
    while below + spectrum[lo] < 0.005 * total:
        below += spectrum[lo]
        lo += 1
    while above + spectrum[hi] < 0.005 * total:
        above += spectrum[hi]
        hi -= 1
    beyond = sum(p for b, p in enumerate(spectrum) if abs(b * width - fc) > stop + width)
    return lo * width, hi * width, 10 * math.log10(beyond / total), width


class ProcessorOnTheRadioSide(ToolCase):
    """SNDTOOLS_PROCESSOR=on lowers the narrow band's peak-to-average ratio by 6 dB or more, its
    99 % band and the level beyond the band filter no worse; off (in any case) and the voice
    side leave the output bit for bit as with the variable unset."""

    def transmit(self, name, processor):
        """One transmit pass of the bundled voice at factor 3; the radio side's audio."""
        sink = self.path(name)
        env = dict(self.env, SNDINPUT_SOURCE="file:" + os.path.abspath(VOICE),
                   SNDOUTPT_SINK="file:" + sink,
                   PATH=os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", ""))
        self.env["SNDTOOLS_PROCESSOR"] = processor
        env["SNDTOOLS_PROCESSOR"] = processor
        tarvo = subprocess.Popen([TARVO, "/tx", "/factor=3"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.dir,
                                 env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        self.wait_for_file_pass(tarvo)
        output, _ = tarvo.communicate(b"q", timeout=20)
        self.assertEqual(tarvo.returncode, 0, output)
        rate, values = read_wav(sink)
        self.assertEqual(rate, RATE)
        return values

    def test_on_lowers_the_peak_to_average_ratio_inside_the_band(self):
        if not os.access(TARVO, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")
        plain = self.transmit("off.wav", "off")
        loud = self.transmit("on.wav", "on")
        self.assertEqual(len(loud), len(plain))
        self.assertLessEqual(papr_db(loud), papr_db(plain) - 6, papr_db(plain))
        # Under full scale (the 16-bit sink would clip it), 1 dB down give or take the
        # band filter's overshoot.
        self.assertLess(max(abs(v) for v in loud), 10 ** (-0.5 / 20))
        # The band filter at factor 3 passes +-350 Hz around 1750 Hz and stops from +-420.
        lo, hi, beyond, width = band_figures(plain, 1750, 420)
        loud_lo, loud_hi, loud_beyond, _ = band_figures(loud, 1750, 420)
        self.assertGreaterEqual(loud_lo, lo - width)
        self.assertLessEqual(loud_hi, hi + width)
        self.assertLessEqual(loud_beyond, beyond + 1)

    def play(self, name, dec, fc, data, **env):
        sink = self.path(name)
        self.start_output(dec, fc, SNDOUTPT_SINK="file:" + sink, **env)
        publish_files(os.path.join(self.audio, "out.dat"), data, [len(data)])
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        return read_wav(sink)[1]

    def test_off_and_the_voice_side_leave_the_output_as_it_was(self):
        for dec, fc, processor in [(12, 1750, "off"), (12, 1750, "OFF"), (12, 1750, ""),
                                   (4, 1450, "on")]:
            with self.subTest(dec=dec, processor=processor):
                stream_rate = RATE / dec
                # Loud and quiet in turn, which a processor would even out.
                data = encode(baseband_tone(130, 1000, stream_rate, 2000) +
                              baseband_tone(-90, 1000, stream_rate, 18000))
                plain = self.play(f"plain{dec}.wav", dec, fc, data)
                side = "radio" if dec != 4 else "voice"
                self.assertEqual(self.play(f"set{dec}{processor}.wav", dec, fc, data,
                                           SNDTOOLS_PROCESSOR=processor, SNDTOOLS_SIDE=side),
                                 plain)

    def test_on_sends_every_sample_up_to_the_last(self):
        # A pass that ends in a tone burst after silence: the processor's delay is fed out at
        # the end, so the burst is in the file, where it is without the processor, and the file
        # is as long.
        dec, fc = 12, 1750
        stream_rate = RATE / dec
        burst = 100  # samples, about 110 ms: shorter than the processor's delay
        data = encode([0j] * 2000 + baseband_tone(130, burst, stream_rate))
        plain = self.play("plain.wav", dec, fc, data)
        loud = self.play("on.wav", dec, fc, data, SNDTOOLS_PROCESSOR="on")
        self.assertEqual(len(loud), len(plain))

        def power(values, start, end):
            return sum(v * v for v in values[start * dec:end * dec]) / ((end - start) * dec)

        end = len(plain) // dec
        inside = (end - burst + 10, end - 10)
        self.assertGreater(power(plain, *inside), 1e-3)
        self.assertGreater(power(loud, *inside), 0.5 * power(plain, *inside))
        # In its place: nothing where the input was silent.
        self.assertLess(power(loud, 0, end - burst - 10), 1e-4 * power(loud, *inside))

    def test_a_malformed_amount_is_refused_by_the_start_command(self):
        for value in ["loud", "0", "25", "12dB"]:
            with self.subTest(value=value):
                result = self.tool(SNDOUTPT, "/dec=12", "/fc=1750", "/chunk=512",
                                   "/fn=audio/out.dat",
                                   SNDOUTPT_SINK="file:" + self.path("x.wav"),
                                   SNDTOOLS_PROCESSOR=value)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("SNDTOOLS_PROCESSOR", result.stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()
