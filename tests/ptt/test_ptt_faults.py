"""The transmitter's faults with the real playback tool against Debian's rigctld with the dummy
rig: a slow first capture keys once, not twice; a rigctld that falls silent mid-run makes the
unkey fail, which is told on the start command's terminal, tried again, and reported by /quit."""

import os
import socket
import subprocess
import threading
import time
import unittest

from tarvokit.ptt_support import Rigctld, have_rigctld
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


if __name__ == "__main__":
    unittest.main()
