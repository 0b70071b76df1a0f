"""The no-replace publish on a file system without renameat2's RENAME_NOREPLACE, on both sides:
tarvo publishing its output and sndinput publishing capture files both fall back to a hard
link and an unlink, and the chain plays exactly what it plays through the rename. When the
unlink fails, either side takes the link back, so the published name and the stage never
share a file: tarvo passes over the failure and publishes once the unlink works again, as it
passes over every failed publish; sndinput stops and says why."""

import os
import subprocess
import time

from tarvokit.wav import read_wav, write_wav
from tarvokit import file_pass
from tarvokit.tool_tests import (RATE, SNDINPUT, ToolCase, tones)

TARVO = os.environ.get("TARVO_BIN", "")
SHIM = os.environ.get("NO_RENAMEAT2_SHIM", "")


class PublishFallback(ToolCase):
    def setUp(self):
        super().setUp()
        if not os.access(TARVO, os.X_OK) or not os.path.exists(SHIM):
            self.skipTest("TARVO_BIN and NO_RENAMEAT2_SHIM must name the built tarvo and shim")
        self.source = self.path("voice.wav")
        write_wav(self.source, tones([600, 1300, 2100], 2.0, amplitude=0.2), RATE)

    def chain(self, sink, shim, **extra):
        """tarvo /tx with both real tools, from the source into sink; the shim preloaded into
        all three when asked."""
        env = dict(self.env, SNDINPUT_SOURCE="file:" + self.source, SNDOUTPT_SINK="file:" + sink,
                   PATH=os.path.dirname(SNDINPUT))
        env.update(extra)
        env["PATH"] += os.pathsep + self.env.get("PATH", "")
        if shim:
            asan = env.get("ASAN_OPTIONS", "")
            env.update(LD_PRELOAD=SHIM, SHIM_LOG=self.path("shim.log"),
                       ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
        tarvo = subprocess.Popen([TARVO, "/tx"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, cwd=self.dir, env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        return tarvo

    def drain(self, tarvo, sink):
        """Waits for the pass to drain, then quits."""
        self.wait_for_file_pass(tarvo)
        output, _ = tarvo.communicate(b"q", timeout=20)
        self.assertEqual(tarvo.returncode, 0, output)

    def shim_log(self):
        try:
            with open(self.path("shim.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_the_chain_through_the_hard_link_plays_what_it_plays_through_the_rename(self):
        by_rename, by_link = self.path("rename.wav"), self.path("link.wav")
        self.drain(self.chain(by_rename, shim=False), by_rename)
        self.drain(self.chain(by_link, shim=True), by_link)
        links = self.shim_log().splitlines()
        self.assertIn("link audio/in.dat", links, "sndinput did not publish by hard link")
        self.assertIn("link audio/out.dat", links, "tarvo did not publish by hard link")
        self.assertEqual(read_wav(by_link), read_wav(by_rename))
        self.assertEqual(os.listdir(self.audio), [])

    def take_output(self, until):
        """Plays the playback tool's part: takes each published output file, until until().
        As the playback tool does, a file whose name is gone by the time it is deleted (tarvo
        took its hard-link publish back after the read) is not taken."""
        taken = bytearray()
        published = os.path.join(self.audio, "out.dat")
        quiet_since = time.monotonic()
        while not until() or time.monotonic() - quiet_since < 0.5:
            try:
                with open(published, "rb") as f:
                    content = f.read()
                os.unlink(published)
                taken += content
                quiet_since = time.monotonic()
            except FileNotFoundError:
                time.sleep(0.002)
        return bytes(taken)

    def test_a_failed_unlink_takes_the_link_back_on_either_side(self):
        switch = self.path("unlink.fails")
        # tarvo: the test takes the output files itself (the playback tool a stand-in that
        # does nothing). While the stage's unlink fails, every publish is taken back and
        # passed over; once it works again, the output goes out, each sample once: as without
        # the fault.
        standins = self.path("standins")
        os.mkdir(standins)
        with open(os.path.join(standins, "sndoutpt"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(standins, "sndoutpt"), 0o755)
        path = standins + os.pathsep + os.path.dirname(SNDINPUT)

        tarvo = self.chain(self.path("unused.wav"), shim=True, PATH=path)
        reference = self.take_output(file_pass.through_later(SNDINPUT, self.env))
        tarvo.communicate(b"q", timeout=20)
        self.assertGreater(len(reference), 10000)

        with open(switch, "w") as f:
            f.write("audio/out.tmp")
        tarvo = self.chain(self.path("unused.wav"), shim=True, PATH=path,
                           SHIM_UNLINK_FAILS=switch)
        # Each failed unlink is taken back: the next link under the published name succeeds,
        # which it cannot while the name stands. (The file stands under both names only for
        # the moment between the link and its undo.)
        self.wait_for(lambda: self.shim_log().count(
                          "unlink failed audio/out.tmp\nlink audio/out.dat\n") >= 3,
                      what="failed unlinks of the stage, each taken back")
        self.assertIsNone(tarvo.poll())
        os.unlink(switch)
        # The same samples, up to the silence after the source (whose length the capture
        # tool's timing sets).
        self.assertEqual(self.take_output(file_pass.through_later(SNDINPUT, self.env)).rstrip(b"\0"),
                         reference.rstrip(b"\0"))
        tarvo.communicate(b"q", timeout=20)

        # sndinput: its stage's unlink fails from the start; it stops and says why, and its
        # stage never shares its file with a published name.
        with open(switch, "w") as f:
            f.write("audio/in.tmp")
        os.unlink(self.path("run", "sndinput.log"))
        tarvo = self.chain(self.path("sndinput.wav"), shim=True, SHIM_UNLINK_FAILS=switch)
        self.wait_for(lambda: "stopped after an error" in self.log("sndinput"),
                      what="sndinput to stop")
        self.assertIn("Input/output error", self.log("sndinput"))
        stage, published = (os.path.join(self.audio, name) for name in ("in.tmp", "in.dat"))
        self.assertEqual(os.stat(stage).st_nlink, 1)
        if os.path.exists(published):
            self.assertNotEqual(os.stat(published).st_ino, os.stat(stage).st_ino)
        os.unlink(switch)
        tarvo.communicate(b"q", timeout=20)


if __name__ == "__main__":
    import unittest
    unittest.main()
