"""The transmitter's faults with the real playback tool against Debian's rigctld with the dummy
rig: a slow first capture keys once, not twice; a rigctld that falls silent mid-run makes the
unkey fail, which is told on the start command's terminal, tried again, and reported by /quit,
and a later start tells of that before it clears it;
the radio's sink of a private PulseAudio unloaded mid-pass unkeys, and its return keys again
before the queued audio plays on."""

import os
import socket
import subprocess
import threading
import time
import unittest

from tarvokit.ptt_support import Rigctld, have_rigctld
from tarvokit.pulse import PulseServer, Unavailable
from tarvokit.tool_tests import RATE, SNDOUTPT, ToolCase, baseband_tone, encode, publish_files


def setUpModule():
    if not have_rigctld():
        raise unittest.SkipTest("rigctld is not installed (Debian package libhamlib-utils)")


class SilentProxy:
    """Forwards TCP connections to a port until silence() is called; from then on it takes
    what comes and answers nothing."""

    def __init__(self, port):
        self.target = port
        self.silent = threading.Event()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.sockets = [self.server]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client = self.server.accept()[0]
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target))
            self.sockets += [client, upstream]
            threading.Thread(target=self.pump, args=(client, upstream), daemon=True).start()
            threading.Thread(target=self.pump, args=(upstream, client), daemon=True).start()

    def pump(self, source, sink):
        while True:
            try:
                data = source.recv(4096)
            except OSError:
                return
            if not data:
                return
            if not self.silent.is_set():
                sink.sendall(data)

    def close(self):
        for s in self.sockets:
            s.close()


class TransmitterFaults(ToolCase):
    def setUp(self):
        super().setUp()
        self.rig = Rigctld()
        self.addCleanup(self.rig.stop)
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("narrow.wav")
        self.out_dat = os.path.join(self.audio, "out.dat")

    def publish(self, seconds):
        data = encode(baseband_tone(100, int(seconds * RATE / 12), RATE / 12))
        publish_files(self.out_dat, data, [len(data)])

    def key_downs_until(self, when):
        """Samples the rig's PTT until when (monotonic): how often it went from 0 to 1."""
        downs = 0
        while time.monotonic() < when:
            state = self.rig.ptt()
            downs += state == 1 and self.last_ptt == 0
            self.last_ptt = state
            time.sleep(0.02)
        return downs

    def test_a_slow_first_capture_keys_once(self):
        # The first file comes 2.5 s after the start, later than the 1.5 s idle tail.
        started = time.monotonic()
        self.last_ptt = 0
        self.start_output(12, 1750, SNDTOOLS_PTT=self.rig.setting)
        downs = self.key_downs_until(started + 2.5)
        self.publish(0.3)
        downs += self.key_downs_until(time.monotonic() + 0.5)
        self.assertEqual(downs, 1, self.log("sndoutpt"))
        self.assertNotIn("nothing to play", self.log("sndoutpt"))
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertEqual(self.rig.ptt(), 0)

    def test_a_silent_rigctld_is_told_tried_again_and_reported_by_quit(self):
        proxy = SilentProxy(self.rig.port)
        self.addCleanup(proxy.close)
        terminal = self.path("terminal.txt")
        with open(terminal, "w") as err:
            start = subprocess.run(
                [SNDOUTPT, "/dec=12", "/fc=1750", "", "/chunk=512", "/fn=audio/out.dat"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, cwd=self.dir,
                env=dict(self.env, SNDTOOLS_PTT="rigctld:127.0.0.1:%d" % proxy.port), timeout=30)
        self.assertEqual(start.returncode, 0)
        self.publish(0.3)
        self.assertEqual(self.rig.ptt(), 1)
        proxy.silent.set()
        result = self.tool(SNDOUTPT, "/quit")
        self.assertEqual(result.returncode, 1, self.log("sndoutpt"))
        self.assertRegex(result.stderr, r"\Asndoutpt: the transmitter may still be keyed: "
                         r"push-to-talk: cannot unkey the transmitter .*\n\Z")
        with open(terminal) as f:
            told = f.read()
        self.assertIn("cannot unkey the transmitter", told)
        self.assertIn("; trying again", told)
        self.assertEqual(self.rig.ptt(), 1, "the rig really was left keyed")
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0, "reported once")

    def test_a_start_tells_of_an_earlier_instances_mark_before_it_clears_it(self):
        os.makedirs(self.run_dir, mode=0o700, exist_ok=True)
        with open(os.path.join(self.run_dir, "sndoutpt.keyed"), "w") as f:
            f.write("push-to-talk: cannot unkey the transmitter (no answer)\n")
        told = ("the instance before this one may have left the transmitter keyed: "
                "push-to-talk: cannot unkey the transmitter (no answer)")
        result = self.start_output(12, 1750, SNDTOOLS_PTT=self.rig.setting)
        self.assertEqual(result.stderr, "sndoutpt: " + told + "\n")
        self.assertIn(told, self.log("sndoutpt"))
        self.assertFalse(os.path.exists(os.path.join(self.run_dir, "sndoutpt.keyed")))
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)

    def test_a_sink_away_mid_pass_unkeys_and_its_return_keys_before_the_audio_goes_on(self):
        server = PulseServer(self.path("pulse"))
        try:
            server.start()
        except Unavailable as reason:
            self.skipTest(str(reason))
        self.addCleanup(server.stop)
        self.addCleanup(self.tool, SNDOUTPT, "/quit")
        self.env.update(server.env)
        del self.env["SNDOUTPT_SINK"]

        def stream():
            clients = {row[0]: row[2] for row in server.short_list("clients")}
            return any(clients.get(row[2], "").startswith("snd")
                       for row in server.short_list("sink-inputs"))

        self.start_output(12, 1750, SNDTOOLS_PTT=self.rig.setting, SNDOUTPT_SINK="pulse:tarvo_b")
        self.wait_for(stream, what="the tool's stream")
        self.publish(8)  # still queued when the sink comes back: the device took none meanwhile
        time.sleep(1)
        self.assertEqual(self.rig.ptt(), 1)
        unloaded = time.monotonic()
        server.unload_sink("tarvo_b")
        self.wait_for(lambda: self.rig.ptt() == 0, timeout=10, what="the unkey")
        unkeyed = time.monotonic() - unloaded
        time.sleep(max(0, 12 - (time.monotonic() - unloaded)))
        self.assertEqual(self.rig.ptt(), 0, "keyed while the sink is away")
        server.pactl("load-module", "module-null-sink", "sink_name=tarvo_b")
        # Whether the stream plays again and whether the rig is keyed, polled in turn: the key
        # may come no later than a poll or two after the stream is back.
        playing_at = keyed_at = None
        deadline = time.monotonic() + 10
        while None in (playing_at, keyed_at) and time.monotonic() < deadline:
            if keyed_at is None and self.rig.ptt() == 1:
                keyed_at = time.monotonic()
            if playing_at is None and stream():
                playing_at = time.monotonic()
        self.assertIsNotNone(keyed_at, "not keyed again; log: " + self.log("sndoutpt"))
        self.assertIsNotNone(playing_at, "the stream did not come back")
        print(f"unkeyed {unkeyed:.3f} s after the sink went, keyed {keyed_at - playing_at:.3f} s "
              "after its stream was back")
        self.assertLess(unkeyed, 1.5)
        self.assertLess(keyed_at - playing_at, 0.3, "the queued audio played on unkeyed")
        log = self.log("sndoutpt")
        self.assertIn("push-to-talk: unkeyed, the sound device is away", log)
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertEqual(self.rig.ptt(), 0)


if __name__ == "__main__":
    unittest.main()
