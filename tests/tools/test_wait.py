"""sndinput /wait: returns 0 only once the running instance's sound file is through (its last
file taken by the reader), 1 with one line on standard error when none runs or the instance
ends without being through: after an error, or on a device source once it is stopped."""

import os
import subprocess
import time

from tarvokit import file_pass
from tarvokit.tool_tests import RATE, SNDINPUT, ToolCase, take_files, tones
from tarvokit.wav import write_wav


class Wait(ToolCase):
    def begin_wait(self):
        waiter = file_pass.begin_wait(SNDINPUT, self.env)
        self.addCleanup(lambda: waiter.poll() is None and waiter.kill())
        return waiter

    def still_waiting(self, waiter, seconds=0.5):
        """Whether waiter is still blocked after seconds."""
        try:
            waiter.wait(seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def ended(self, waiter):
        _, error = waiter.communicate(timeout=20)
        return waiter.returncode, error

    def start_file_source(self, seconds, **options):
        source = self.path("tone.wav")
        write_wav(source, tones([1450 + 300], seconds), RATE)
        self.start_input(4, 1450, SNDINPUT_SOURCE="file:" + source, **options)

    def test_through_only_once_the_last_file_is_taken(self):
        self.start_file_source(1.0)
        waiter = self.begin_wait()
        published = os.path.join(self.audio, "in.dat")
        # Every file but the last: the source has nothing left to stage once in.tmp has stayed
        # away for a while with a file published (between a publish and the next chunk's
        # append there is a moment without a stage, which a loaded machine can stretch).
        self.wait_for(lambda: os.path.exists(published), what="the first file")
        stage = os.path.join(self.audio, "in.tmp")
        last_seen = time.monotonic()
        while time.monotonic() - last_seen < 0.5:
            if os.path.exists(stage) or not os.path.exists(published):
                last_seen = time.monotonic()
                if os.path.exists(published) and os.path.exists(stage):
                    os.unlink(published)
            time.sleep(0.005)
        self.assertTrue(self.still_waiting(waiter), "through while its last file waits")
        os.unlink(published)
        self.assertEqual(self.ended(waiter), (0, ""))
        # Again at once while the instance runs; nothing new in the exchange directory.
        self.assertEqual(self.tool(SNDINPUT, "/wait").returncode, 0)
        self.assertEqual(os.listdir(self.audio), [])
        # Through does not end the instance: it waits to be stopped, as under tarvo.
        self.assertIn("sndinput.pid", os.listdir(self.run_dir))
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        result = self.tool(SNDINPUT, "/wait")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "sndinput: no instance is running\n"))

    def test_a_new_instance_is_not_through_by_the_mark_of_the_last(self):
        self.start_file_source(0.2)
        take_files(self, os.path.join(self.audio, "in.dat"),
                   file_pass.through_later(SNDINPUT, self.env))
        self.start_file_source(0.2)  # replaces the instance that is through
        self.assertTrue(self.still_waiting(self.begin_wait()), "the new instance counted through")

    def test_no_instance_and_an_instance_that_ends_on_an_error(self):
        for run_dir in (True, False):
            with self.subTest(run_dir_exists=run_dir):
                if run_dir:
                    os.makedirs(self.run_dir, 0o700, exist_ok=True)
                else:
                    self.env["SNDTOOLS_RUNDIR"] = self.path("nowhere")
                result = self.tool(SNDINPUT, "/wait")
                self.assertEqual((result.returncode, result.stderr),
                                 (1, "sndinput: no instance is running\n"))
        self.env["SNDTOOLS_RUNDIR"] = self.run_dir
        # Nobody takes the files; once the stage is full the test removes it: the tool stops
        # on the error, its source not through.
        self.start_file_source(3.0)
        waiter = self.begin_wait()
        stage = os.path.join(self.audio, "in.tmp")
        self.wait_for(lambda: os.path.exists(stage) and os.path.getsize(stage) >= 8192,
                      what="a full stage")
        self.assertTrue(self.still_waiting(waiter, 0.2))
        os.unlink(stage)
        os.unlink(os.path.join(self.audio, "in.dat"))
        self.assertEqual(self.ended(waiter),
                         (1, "sndinput: the instance ended before its file source was through\n"))
        self.assertIn("stopped after an error", self.log("sndinput"))

    def test_a_device_source_is_waited_for_until_it_is_stopped(self):
        self.start_input(4, 1450, SNDINPUT_SOURCE="device:null")
        waiter = self.begin_wait()
        self.assertTrue(self.still_waiting(waiter, 1.0))
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        self.assertEqual(self.ended(waiter),
                         (1, "sndinput: the instance ended before its file source was through\n"))

    def test_wait_takes_no_other_option(self):
        for line in (["/wait", "/dec=4"], ["/wait", "/quit"], ["/wait", "/wait"]):
            with self.subTest(line=line):
                self.assertEqual(self.tool(SNDINPUT, *line).returncode, 2)


if __name__ == "__main__":
    import unittest
    unittest.main()
