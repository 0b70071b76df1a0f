"""Push-to-talk of the real playback tool when something stalls, against Debian's rigctld with
the dummy rig: a tool stopped with SIGSTOP while keyed, with seconds of audio queued on an ALSA
device paced like a sound card, is unkeyed by its guardian and keys again once it goes on; a
rigctld that accepts connections but never answers fails the start command at once. The first
audio reaches the device no earlier than the lead after a key."""

import datetime
import os
import re
import select
import socket
import signal
import threading
import time
import unittest

from tarvokit.ptt_support import Rigctld, have_rigctld
from tarvokit.processes import process_alive
from tarvokit.tool_tests import (RATE, SNDOUTPT, ToolCase, baseband_tone, encode, publish_files)

def setUpModule():
    if not have_rigctld():
        raise unittest.SkipTest("rigctld is not installed (Debian package libhamlib-utils)")


class RadioSideOnAPipe(ToolCase):
    """sndoutpt on the radio side, keying the dummy rig, playing on the default ALSA device,
    which writes into a pipe that the subclass's drain() empties in a thread of its own."""

    def setUp(self):
        super().setUp()
        self.rig = Rigctld()
        self.addCleanup(self.rig.stop)
        self.env["SNDTOOLS_PTT"] = self.rig.setting
        self.play_default_device_into_a_pipe()


class StoppedTool(RadioSideOnAPipe):
    """The pipe drained at the real rate, so the queue plays out over seconds."""

    def drain(self):
        self.drain_at(1.0)

    def ptt_within(self, seconds, state):
        deadline = time.monotonic() + seconds
        while self.rig.ptt() != state:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def test_unkeyed_by_the_guardian_while_stopped_and_keyed_again_when_it_goes_on(self):
        self.start_output(12, 1750)
        pid = self.instance_pid("sndoutpt")
        self.addCleanup(lambda: process_alive(pid) and os.kill(pid, signal.SIGCONT))
        # 16 s of audio: all of it fits the tool's queue, so no file wakes the tool from here on.
        data = encode(baseband_tone(100, 16 * RATE // 12, RATE / 12))
        publish_files(os.path.join(self.audio, "out.dat"), data, [len(data) // 4] * 4)
        time.sleep(2.5)
        self.assertEqual(self.rig.ptt(), 1, "kept keyed while the queue plays")

        os.kill(pid, signal.SIGSTOP)
        stopped = time.monotonic()
        self.assertTrue(self.ptt_within(2.5, 0), "unkeyed within 2.5 s of the stop")
        self.assertGreater(time.monotonic() - stopped, 1.0, "not long before the silence limit")
        time.sleep(0.3)
        os.kill(pid, signal.SIGCONT)
        self.assertTrue(self.ptt_within(1.5, 1), "keyed again once the tool goes on")
        # The rig shows the key as soon as rigctld has it; the tool logs it once hamlib has read
        # rigctld's reply, which it reads a byte at a time, at times 5 ms apart.
        self.wait_for(lambda: "keyed again" in self.log("sndoutpt"), timeout=1,
                      what="the tool's log of the key")
        log = self.log("sndoutpt")
        self.assertIn("push-to-talk: unkeyed by the guardian, which had no heartbeat for 2 s", log)
        self.assertIn("push-to-talk: keyed again, playback goes on", log)

        # The playback goes on, keyed, under a fresh guardian that the tool keeps content.
        time.sleep(2.5)
        self.assertEqual(self.rig.ptt(), 1)
        self.assertEqual(self.log("sndoutpt").count("unkeyed by the guardian"), 1)
        self.assertNotIn("nothing to play", self.log("sndoutpt"))
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertEqual(self.rig.ptt(), 0)


class LeadBeforeTheAudio(RadioSideOnAPipe):
    """The pipe emptied as fast as it fills, so that what the tool writes comes out at once:
    the time of the first read that is not silence is when the first audio reached the device,
    at the latest."""

    def setUp(self):
        self.sound = []  # wall-clock times of reads that held audio
        super().setUp()

    def drain(self):
        while not self.stop.is_set():
            if not select.select([self.pipe_fd], [], [], 0.05)[0]:
                continue
            try:
                piece = os.read(self.pipe_fd, 1 << 16)
            except BlockingIOError:
                continue
            if not piece:
                time.sleep(0.01)  # no writer yet, or no more
            elif piece.strip(b"\0"):
                self.sound.append(time.time())

    def this_run(self):
        """The log of the running instance."""
        log = self.log("sndoutpt")
        return log[log.rindex(" start: "):]

    def logged_at(self, line):
        """The wall-clock time the last log line holding line was written (to the millisecond,
        rounded down), which is once the key it tells of was done."""
        stamps = re.findall(r"^(\S+ \S+) sndoutpt\[\d+\]: " + re.escape(line), self.this_run(),
                            re.M)
        self.assertTrue(stamps, line)
        return datetime.datetime.strptime(stamps[-1], "%Y-%m-%d %H:%M:%S.%f").timestamp()

    def first_sound_after_the_key(self, key_line):
        self.sound.clear()
        data = encode(baseband_tone(100, RATE // 12 // 4, RATE / 12))
        publish_files(os.path.join(self.audio, "out.dat"), data, [len(data)])
        self.wait_for(lambda: self.sound, what="the audio")
        return self.sound[0] - self.logged_at(key_line)

    def test_the_first_audio_comes_the_lead_after_the_key(self):
        for lead, env in ((0.05, {}), (0.2, {"SNDTOOLS_PTT_LEAD": "200"})):
            with self.subTest(lead=lead):
                self.start_output(12, 1750, **env)
                self.assertIn("the first audio %d ms after a key" % round(1000 * lead),
                              self.this_run())
                # Samples at once after the key at start, then after the idle tail has unkeyed.
                waited = self.first_sound_after_the_key("push-to-talk: keyed, rigctld")
                self.assertGreaterEqual(waited, lead - 0.002)
                self.wait_for(lambda: "unkeyed, nothing to play" in self.this_run(),
                              what="the idle tail")
                waited = self.first_sound_after_the_key("push-to-talk: keyed, samples came")
                self.assertGreaterEqual(waited, lead - 0.002)
                self.assertLess(waited, lead + 0.1, "the audio is held no longer than that")
                self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)


class MuteRigctld(ToolCase):
    def test_a_rigctld_that_never_answers_fails_the_start_at_once(self):
        server = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(server.close)
        port = server.getsockname()[1]
        connections = []

        def accept():  # takes every connection and holds it open, never saying a word
            while True:
                try:
                    connections.append(server.accept()[0])
                except OSError:
                    return

        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(lambda: [c.close() for c in connections])
        started = time.monotonic()
        result = self.tool(SNDOUTPT, "/dec=12", "/fc=1750", "", "/chunk=512", "/fn=audio/out.dat",
                           SNDTOOLS_PTT="rigctld:127.0.0.1:%d" % port,
                           SNDOUTPT_SINK="file:" + self.path("narrow.wav"))
        took = time.monotonic() - started
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, r"\Asndoutpt: push-to-talk: rigctld at 127\.0\.0\.1:%d "
                         r"does not answer \(no reply within [0-9.]+ s\)\n\Z" % port)
        self.assertLess(took, 2.5)
        self.assertTrue(connections, "the tool connected")
        self.assertFalse(process_alive(self.instance_pid("sndoutpt")))


if __name__ == "__main__":
    unittest.main()
