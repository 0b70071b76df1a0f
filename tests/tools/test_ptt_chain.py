"""Push-to-talk through the real playback tool, against Debian's rigctld with the dummy rig: the
radio side keys when it starts, stays keyed while files come, unkeys a tail after the last one,
on /quit and (through the guardian) after SIGKILL; the voice side never keys; settings that
cannot work are reported by the start command. Then the whole chain: tarvo with both real tools,
the playback on an ALSA device paced like a sound card, a transmit pass keyed until a key ends
it, and a receive pass that never keys."""

import os
import pty
import re
import signal
import subprocess
import time
import unittest

from tarvokit.processes import process_alive
from tarvokit.wav import write_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, baseband_tone, encode, publish_files, tones)

from tarvokit.ptt_support import Rigctld, Watch, children, free_port, have_rigctld

TARVO = os.environ.get("TARVO_BIN", "")
RADIO_ARGS = ("/dec=12", "/fc=1750", "", "/chunk=512", "/fn=audio/out.dat")
VOICE_ARGS = ("/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat")


def setUpModule():
    if not have_rigctld():
        raise unittest.SkipTest("rigctld is not installed (Debian package libhamlib-utils)")


class PttCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.rig = Rigctld()
        self.addCleanup(self.rig.stop)
        self.env["SNDTOOLS_PTT"] = self.rig.setting
        self.out_dat = os.path.join(self.audio, "out.dat")

    def publish(self, dec, seconds, pieces=4):
        """Publishes a tone of the given length at the stream rate of dec, in pieces."""
        count = int(seconds * RATE / dec)
        data = encode(baseband_tone(100, count, RATE / dec))
        size = len(data) // pieces
        publish_files(self.out_dat, data, [size] * (pieces - 1) + [len(data) - size * (pieces - 1)])


class RadioSide(PttCase):
    def setUp(self):
        super().setUp()
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("narrow.wav")

    def test_keyed_while_files_come_unkeyed_on_quit(self):
        self.assertEqual(self.rig.ptt(), 0)
        self.start_output(12, 1750)
        self.assertEqual(self.rig.ptt(), 1, "keyed when the playback starts")
        for _ in range(3):
            self.publish(12, 0.5)  # returns once the tool has taken the last piece
            self.assertEqual(self.rig.ptt(), 1)
            time.sleep(0.3)
        pid = self.instance_pid("sndoutpt")
        guardians = children(pid)
        self.assertEqual(len(guardians), 1, "one guardian while keyed")
        result = self.tool(SNDOUTPT, "/quit")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.rig.ptt(), 0, "unkeyed once /quit has returned")
        self.assertFalse(process_alive(guardians[0]), "the guardian is dismissed")
        log = self.log("sndoutpt")
        self.assertIn("push-to-talk: keyed, rigctld at " + self.rig.setting[len("rigctld:"):], log)
        # Released before the file is finished.
        self.assertLess(log.index("push-to-talk: unkeyed, playback ends"), log.index("wrote "))

    def test_idle_tail_unkeys_and_the_next_file_keys_again(self):
        self.start_output(12, 1750)
        self.publish(12, 0.3, pieces=2)
        self.assertEqual(self.rig.ptt(), 1)
        self.wait_for(lambda: "push-to-talk: unkeyed, nothing to play" in self.log("sndoutpt"),
                      what="the idle tail to unkey")
        self.assertEqual(self.rig.ptt(), 0)
        self.assertTrue(process_alive(self.instance_pid("sndoutpt")), "the tool plays on")
        self.publish(12, 0.3, pieces=2)
        # The tool keys once it has taken the file, a moment after the file has gone.
        self.wait_for(lambda: "push-to-talk: keyed, samples came" in self.log("sndoutpt"),
                      what="the next file to key")
        self.assertEqual(self.rig.ptt(), 1)
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertEqual(self.rig.ptt(), 0)

    def test_the_guardian_unkeys_after_sigkill(self):
        self.start_output(12, 1750)
        self.assertEqual(self.rig.ptt(), 1)
        pid = self.instance_pid("sndoutpt")
        watch = Watch(children(pid)[0])
        self.addCleanup(watch.close)
        os.kill(pid, signal.SIGKILL)
        self.assertTrue(watch.ended(), "the guardian ends once it has unkeyed")
        self.assertEqual(self.rig.ptt(), 0)

    def test_the_voice_side_never_keys(self):
        self.start_output(4, 1450)
        pid = self.instance_pid("sndoutpt")
        self.publish(4, 0.5)
        self.assertEqual(self.rig.ptt(), 0)
        self.assertEqual(children(pid), [], "no guardian")
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertNotIn("push-to-talk", self.log("sndoutpt"))

    def test_settings_that_cannot_work_are_reported_by_the_start_command(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        unkeyable = Rigctld(ptt_type=None)  # the dummy rig without a PTT type cannot key
        self.addCleanup(unkeyable.stop)
        malformed = "sndoutpt: SNDTOOLS_PTT must be"
        cases = [
            ("rigctld:127.0.0.1", RADIO_ARGS, 2, malformed),
            ("serial:/dev/ttyS0:cts", RADIO_ARGS, 2, malformed),
            ("rigctld:127.0.0.1", VOICE_ARGS, 2, malformed),  # checked on either side
            ("rigctld:127.0.0.1:%d" % free_port(), RADIO_ARGS, 1,
             "sndoutpt: push-to-talk: cannot reach the rigctld at 127.0.0.1:"),
            (unkeyable.setting, RADIO_ARGS, 1, "sndoutpt: push-to-talk: cannot key"),
            ("serial:%s:rts" % os.ttyname(slave), RADIO_ARGS, 1,
             "sndoutpt: push-to-talk: cannot use %s" % os.ttyname(slave)),
            (self.rig.setting, RADIO_ARGS, 2, "sndoutpt: SNDTOOLS_PTT_LEAD must be", "50ms"),
            (self.rig.setting, VOICE_ARGS, 2, "sndoutpt: SNDTOOLS_PTT_LEAD must be", "1001"),
        ]
        for setting, args, status, message, *lead in cases:
            with self.subTest(setting=setting, args=args[:2], lead=lead):
                result = self.tool(SNDOUTPT, *args, SNDTOOLS_PTT=setting,
                                   SNDTOOLS_PTT_LEAD=lead[0] if lead else "")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith(message), lines[0])
                self.assertFalse(process_alive(self.instance_pid("sndoutpt")))
                if status == 1:  # the background process was started and said why it stopped
                    self.assertIn("cannot start: " + lines[0][len("sndoutpt: "):],
                                  self.log("sndoutpt"))
        self.assertEqual(self.rig.ptt(), 0)


class WholeChain(PttCase):
    """tarvo /tx with both real tools; the capture reads a sound file, the playback plays on the
    default ALSA device, which writes into a pipe this test drains at twice the real rate, so
    the queue plays out over seconds as on a sound card."""

    def setUp(self):
        super().setUp()
        if not os.access(TARVO, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")
        self.env["SNDINPUT_SOURCE"] = "file:" + self.path("voice.wav")
        self.env["PATH"] = os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", "")
        self.play_default_device_into_a_pipe()

    def drain(self):
        self.drain_at(2.0)

    def start_transmit(self, seconds):
        """tarvo /tx over a source of the given length, once the source has gone through it
        (at once) into the playback's queue, which the device plays out over seconds."""
        write_wav(self.path("voice.wav"), tones([600, 1100, 1900], seconds, amplitude=0.2), RATE)
        tarvo = subprocess.Popen([TARVO, "/tx"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, cwd=self.dir, env=self.env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        self.wait_for_source_through()  # tarvo has taken the last file
        self.assertEqual(self.rig.ptt(), 1, "keyed during the transmit pass")
        return tarvo

    def test_transmit_unkeyed_once_the_device_has_played_everything(self):
        # tarvo goes on waiting for input that does not come, as after the capture tool failed.
        tarvo = self.start_transmit(1.0)
        self.wait_for(lambda: "push-to-talk: unkeyed, nothing to play" in self.log("sndoutpt"),
                      what="the idle tail to unkey")
        self.assertEqual(self.rig.ptt(), 0)
        self.assertIsNone(tarvo.poll(), "tarvo is still in the pass")
        self.assertRegex(self.log("sndoutpt"), r"times the queue ran dry: [1-9]")
        output, _ = tarvo.communicate(b"q", timeout=30)
        self.assertEqual(tarvo.returncode, 0, output)
        self.assertEqual(self.rig.ptt(), 0)

    def test_transmit_keyed_until_the_key_receive_never_keyed(self):
        tarvo = self.start_transmit(8.0)
        tarvo.stdin.write(b"\n")  # Enter ends the pass: the tools are stopped, receive begins
        tarvo.stdin.flush()
        self.wait_for(lambda: self.log("sndoutpt").count("start: ") == 2,
                      what="the receive pass's playback")
        transmit_part = self.log("sndoutpt").split("start: sndoutpt /dec=4 /fc=1450")[0]
        self.assertIn("push-to-talk: unkeyed, playback ends", transmit_part,
                      "unkeyed by the stop, not by the idle tail")
        self.assertNotIn("nothing to play", transmit_part)
        # The receive pass plays on the voice side: never keyed, until its queue has run dry
        # (the count of files taken is logged then).
        deadline = time.monotonic() + 20
        while not re.search(r"files taken: [1-9]", self.receive_log()):
            self.assertEqual(self.rig.ptt(), 0, "keyed on the voice side")
            self.assertLess(time.monotonic(), deadline, "the voice side took no files")
            time.sleep(0.05)
        output, _ = tarvo.communicate(b"q", timeout=30)
        self.assertEqual(tarvo.returncode, 0, output)
        self.assertEqual(self.rig.ptt(), 0)
        self.assertNotIn("push-to-talk", self.receive_log())

    def receive_log(self):
        return self.log("sndoutpt").split("start: sndoutpt /dec=4 /fc=1450")[1]


if __name__ == "__main__":
    unittest.main()
