"""What else may stand under an exchange name or a sound file's name, met by the real tools: the
playback tool takes only a regular file of bounded size and never through a link; the capture
tool publishes only the staging file it created; neither start blocks on a FIFO. Whatever is
refused stays where it was, and anything a link leads to is left untouched."""

import os
import time

from tarvokit.hostile import assert_left_alone, plant, victim
from tarvokit.processes import process_alive, resident_kib
from tarvokit.wav import write_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, tones)


class HostileNames(ToolCase):
    def plant(self, kind, at):
        return plant(self, kind, at, self.dir)

    def victim(self):
        return victim(self.dir)

    def assert_left_alone(self, at, kind):
        assert_left_alone(self, at, kind, self.dir)

    def wait_for_end(self, tool, timeout=5):
        pid = self.instance_pid(tool)
        deadline = time.monotonic() + timeout
        peak_kib = 0
        while process_alive(pid):
            peak_kib = max(peak_kib, resident_kib(pid) or 0)
            self.assertLess(time.monotonic(), deadline,
                            f"{tool} goes on with its file taken as {self.log(tool)!r}")
            time.sleep(0.01)
        return peak_kib

    def test_the_playback_tool_takes_only_a_bounded_regular_file(self):
        out = os.path.join(self.audio, "out.dat")
        cases = [  # what stands under the name, what the tool says as it stops
            ("link to a file", "not a regular file"),
            ("link to /dev/zero", "not a regular file"),
            ("FIFO", "not a regular file"),
            ("directory", "not a regular file"),
            ("socket", "not a regular file"),
            ("device", "not a regular file"),
            ("file of 64 MiB and a byte", "File too large"),
        ]
        for kind, reason in cases:
            with self.subTest(kind=kind):
                for name in os.listdir(self.audio):
                    os.unlink(os.path.join(self.audio, name))
                if os.path.exists(self.path("run", "sndoutpt.log")):
                    os.unlink(self.path("run", "sndoutpt.log"))
                self.start_output(4, 1450, SNDOUTPT_SINK="file:" + self.path("out.wav"))
                if not self.plant(kind, out):
                    self.tool(SNDOUTPT, "/quit")
                    continue
                peak_kib = self.wait_for_end("sndoutpt")
                self.assertIn(f"cannot take: audio/out.dat: {reason}", self.log("sndoutpt"))
                self.assertLess(peak_kib, 64 << 10, "the file filled the memory")
                self.assert_left_alone(out, kind)
                if os.path.isdir(out):
                    os.rmdir(out)

    def test_the_capture_tool_publishes_only_its_own_stage(self):
        # A stage left by an earlier run is replaced, and a link there is deleted as a link.
        stage = os.path.join(self.audio, "in.tmp")
        published = os.path.join(self.audio, "in.dat")
        os.symlink(self.victim(), stage)
        # The published file is not taken, so the stage fills up and waits, open; then it is
        # replaced by a link before the published file goes.
        write_wav(self.path("voice.wav"), tones([700], 3.0, amplitude=0.3), RATE)
        self.start_input(4, 1450, SNDINPUT_SOURCE="file:" + self.path("voice.wav"))
        self.wait_for(lambda: os.path.exists(published) and os.path.exists(stage)
                      and os.path.getsize(stage) == 8192, what="a full stage")
        self.assertFalse(os.path.islink(stage))
        planted = self.path("planted")  # swapped in one rename: no moment without a stage
        os.symlink(self.victim(), planted)
        os.replace(planted, stage)
        os.unlink(published)
        self.wait_for_end("sndinput")
        self.assertIn("the staging file audio/in.tmp was removed or replaced by another program",
                      self.log("sndinput"))
        self.assertFalse(os.path.lexists(published), "published what stood at the stage")
        self.assert_left_alone(stage, "link to a file")

    def test_no_start_blocks_on_what_stands_under_a_name(self):
        voice = self.path("voice.wav")
        write_wav(voice, tones([700], 0.5), RATE)
        cases = [  # tool, its arguments and variables, what is planted where, the refusal
            (SNDINPUT, {"SNDINPUT_SOURCE": "file:" + self.path("source")}, "FIFO", "source",
             "cannot open sound file: %s: not a regular file" % self.path("source")),
            (SNDINPUT, {"SNDINPUT_SOURCE": "file:" + self.path("source")}, "directory",
             "source", "cannot open sound file: %s: not a regular file" % self.path("source")),
            (SNDOUTPT, {"SNDOUTPT_SINK": "file:" + self.path("sink")}, "FIFO", "sink",
             "cannot create sound file: %s: not a regular file" % self.path("sink")),
            (SNDINPUT, {"SNDINPUT_SOURCE": "file:" + voice}, "FIFO", "audio/in.tmp",
             "cannot delete: audio/in.tmp: not a regular file"),
        ]
        for program, env, kind, name, refusal in cases:
            with self.subTest(tool=os.path.basename(program), kind=kind, at=name):
                at = self.path(name)
                self.tearDown()
                self.plant(kind, at)
                began = time.monotonic()
                if program == SNDINPUT:
                    result = self.tool(SNDINPUT, "/dec=4", "/fc=1450", "/chunk=512",
                                       "/maxsize=8192", "/of=audio/in.dat", **env)
                else:
                    result = self.tool(SNDOUTPT, "/dec=4", "/fc=1450", "", "/chunk=512",
                                       "/fn=audio/out.dat", **env)
                self.assertLess(time.monotonic() - began, 2.0, "the start blocked")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(refusal, result.stderr)
                self.assert_left_alone(at, kind)

    def tearDown(self):
        for name in ("source", "sink", "audio/in.tmp"):
            at = self.path(name)
            if os.path.isdir(at) and not os.path.islink(at):
                os.rmdir(at)
            elif os.path.lexists(at):
                os.unlink(at)




if __name__ == "__main__":
    import unittest
    unittest.main()
