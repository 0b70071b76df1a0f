"""The chain live, as at a station: tarvo with both real tools on two sound devices of a private
PulseAudio server that the test starts for itself (see livelib), a few seconds of speech with a
noise floor per direction. Transmit: the microphone's speech comes out on the radio side within
1400..2100 Hz; receive: a transmitted narrow band (made by a transmit pass on files) comes out
on the headset spread over 400..2500 Hz. Either way every burst of speech comes through within a
second, and the tools' logs count no overrun, underrun or dropped samples."""

import os
import shutil
import tempfile
import unittest

import livelib
from tarvokit.tool_tests import band_power_fraction
from tarvokit.wav import read_wav, write_wav

TARVO = os.environ.get("TARVO_BIN", "")
SNDINPUT = os.environ.get("SNDINPUT_BIN", "")
SNDOUTPT = os.environ.get("SNDOUTPT_BIN", "")
SECONDS = 8  # three bursts of speech
# The filters' edges: speech below 400 Hz reaches a little past the band's edges (Hz).
EDGE = 50


class LiveChain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not all(os.access(p, os.X_OK) for p in (TARVO, SNDINPUT, SNDOUTPT)):
            raise unittest.SkipTest("TARVO_BIN, SNDINPUT_BIN and SNDOUTPT_BIN must name the "
                                    "built programs")
        reason = livelib.missing_sound_server()
        if reason:
            raise unittest.SkipTest(reason)
        cls.programs = os.path.dirname(SNDINPUT)
        cls.dir = tempfile.mkdtemp(prefix="tarvo-live-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        cls.server = livelib.SoundServer(os.path.join(cls.dir, "pulse"))
        cls.addClassCleanup(cls.server.stop)
        cls.server.start()
        cls.voice = livelib.speech(cls.dir, SECONDS)

    def live(self, mode, values):
        """One live pass; checks what holds in either direction and returns the output while
        the input spoke, shifted by the latency."""
        result = livelib.live_pass(self.server, TARVO, self.programs,
                                   os.path.join(self.dir, mode), mode, livelib.with_noise(values))
        analysis = livelib.Analysis(result.recording)
        self.assertGreaterEqual(len(analysis.bursts), 2, "the input was not heard")
        # The speech comes out well above the noise floor between its bursts, and each burst's
        # envelope is found again in the output less than a second later. (The playback queue
        # may cut its oldest audio within a burst, changing the delay halfway: the match of the
        # envelopes is looser then.)
        speaking, pausing = analysis.output_levels()
        self.assertGreater(speaking, 10 * pausing, "no speech in the output")
        self.assertEqual(len(analysis.delays), len(analysis.bursts))
        self.assertGreater(min(analysis.scores), 0.3, analysis.scores)
        self.assertLess(max(analysis.delays), 1000, analysis.delays)
        self.assertGreater(min(analysis.delays), 0, analysis.delays)
        # No xrun of either device and no samples lost inside the tools. (How often the
        # playback queue ran dry is the latency work's figure, not checked.)
        losses = livelib.losses(result.counts)
        self.assertTrue(any("overrun" in name for name in losses), result.logs)
        self.assertTrue(any("underrun" in name for name in losses), result.logs)
        self.assertEqual(set(losses.values()), {0}, f"{losses}\n{result.logs}")
        return analysis.output_while_speaking(result.recording)

    def test_transmit_squeezes_the_microphone_into_1400_2100_on_the_radio_side(self):
        output = self.live("tx", self.voice)
        self.assertGreater(band_power_fraction(output, 1400 - EDGE, 2100 + EDGE), 0.98)

    def test_receive_spreads_the_radio_side_over_the_voice_band_on_the_headset(self):
        voice_wav, narrow_wav = (os.path.join(self.dir, n) for n in ("voice.wav", "narrow.wav"))
        write_wav(voice_wav, self.voice, livelib.RATE)
        livelib.transmit_file_pass(TARVO, self.programs, os.path.join(self.dir, "file"),
                                   voice_wav, narrow_wav)
        output = self.live("rx", read_wav(narrow_wav, livelib.RATE)[1])
        self.assertGreater(band_power_fraction(output, 400 - EDGE, 2500 + EDGE), 0.95)
        # Spread out, not passed through: the narrow band's share is the voice's, not all.
        self.assertLess(band_power_fraction(output, 1400, 2100), 0.6)
        self.assertGreater(band_power_fraction(output, 400, 1400), 0.3)


if __name__ == "__main__":
    unittest.main()
