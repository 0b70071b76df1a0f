"""Starting and stopping the tools as tarvo does: start returns at once and leaves the tool
working in the background, /quit stops it and returns once it has ended (killing it after 2 s),
a second start replaces the first, and a source or sink that cannot be opened is reported by
the start command itself."""

import os
import signal
import time

from tarvokit.processes import process_alive
from tarvokit.wav import write_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, tones)

INPUT_ARGS = ("/dec=12", "/fc=1750", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat")
OUTPUT_ARGS = ("/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat")


class Lifecycle(ToolCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("long.wav")
        write_wav(self.source, tones([1750], 5.0, amplitude=0.3), RATE)
        self.env["SNDINPUT_SOURCE"] = "file:" + self.source
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("out.wav")

    def test_start_returns_at_once_and_quit_waits_for_the_end(self):
        for program, args, produced in [(SNDINPUT, INPUT_ARGS, "in.dat"),
                                        (SNDOUTPT, OUTPUT_ARGS, None)]:
            with self.subTest(program=os.path.basename(program)):
                began = time.monotonic()
                result = self.tool(program, *args)
                self.assertLess(time.monotonic() - began, 1.0)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                pid = self.instance_pid(os.path.basename(program))
                self.assertTrue(process_alive(pid))
                if produced:  # 5 s of audio: still at work, waiting for its files to be taken
                    self.wait_for(lambda: os.path.exists(os.path.join(self.audio, produced)),
                                  what=produced)
                    self.assertTrue(process_alive(pid))
                result = self.tool(program, "/quit")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.assertFalse(process_alive(pid))
                # Nothing left to stop: /quit still succeeds.
                self.assertEqual(self.tool(program, "/quit").returncode, 0)
        self.assertIn("stopped", self.log("sndoutpt"))

    def test_second_start_replaces_the_first(self):
        for program, args in [(SNDINPUT, INPUT_ARGS), (SNDOUTPT, OUTPUT_ARGS)]:
            with self.subTest(program=os.path.basename(program)):
                name = os.path.basename(program)
                self.assertEqual(self.tool(program, *args).returncode, 0)
                first = self.instance_pid(name)
                self.assertEqual(self.tool(program, *args).returncode, 0)
                second = self.instance_pid(name)
                self.assertNotEqual(first, second)
                self.assertFalse(process_alive(first))
                self.assertTrue(process_alive(second))

    def test_unusable_source_or_sink_is_reported_at_start(self):
        cases = [
            (SNDINPUT, INPUT_ARGS, {"SNDINPUT_SOURCE": "file:" + self.path("missing.wav")},
             "missing.wav"),
            (SNDINPUT, INPUT_ARGS, {"SNDINPUT_SOURCE": "device:no_such_pcm"}, "no_such_pcm"),
            (SNDOUTPT, OUTPUT_ARGS, {"SNDOUTPT_SINK": "file:" + self.path("no", "dir", "x.wav")},
             "x.wav"),
            (SNDOUTPT, OUTPUT_ARGS, {"SNDOUTPT_SINK": "device:no_such_pcm"}, "no_such_pcm"),
            (SNDINPUT, INPUT_ARGS[:-1] + ("/of=nodir/in.dat",), {}, "nodir"),
        ]
        for program, args, env, named in cases:
            with self.subTest(env=env, args=args):
                result = self.tool(program, *args, **env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(named, lines[0])
                self.assertTrue(lines[0].startswith(os.path.basename(program) + ": "))
                self.assertFalse(process_alive(self.instance_pid(os.path.basename(program))))

    def test_usage_errors_and_help(self):
        for args in [("/dec=12",), ("/dec=x",) + INPUT_ARGS[1:], INPUT_ARGS + ("/bogus",)]:
            with self.subTest(args=args):
                result = self.tool(SNDINPUT, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        result = self.tool(SNDOUTPT, *OUTPUT_ARGS, SNDTOOLS_RATE="8000")
        self.assertEqual((result.returncode, len(result.stderr.splitlines())), (2, 1))
        for program in (SNDINPUT, SNDOUTPT):
            result = self.tool(program, "--help")
            self.assertEqual(result.returncode, 0)
            self.assertIn("SNDTOOLS_RUNDIR", result.stdout)
            self.assertTrue(result.stdout.rstrip().splitlines()[-1].lstrip().startswith(
                os.path.basename(program) + " /dec="))

    def test_quit_kills_an_instance_that_does_not_end_on_the_stop_signal(self):
        # A stopped process leaves SIGTERM pending; only SIGKILL ends it.
        self.assertEqual(self.tool(SNDOUTPT, *OUTPUT_ARGS).returncode, 0)
        pid = self.instance_pid("sndoutpt")
        os.kill(pid, signal.SIGSTOP)
        began = time.monotonic()
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        took = time.monotonic() - began
        self.assertFalse(process_alive(pid))
        self.assertGreater(took, 1.9)
        self.assertLess(took, 4.0)
        self.assertNotIn("stopped", self.log("sndoutpt"), "it was killed, not stopped")

    def test_run_directory_is_created_private(self):
        self.assertEqual(self.tool(SNDOUTPT, *OUTPUT_ARGS).returncode, 0)
        self.assertEqual(os.stat(self.run_dir).st_mode & 0o777, 0o700)
        del self.env["SNDTOOLS_RUNDIR"]
        self.env["XDG_RUNTIME_DIR"] = self.path("xdg")
        os.mkdir(self.path("xdg"))
        self.assertEqual(self.tool(SNDINPUT, *INPUT_ARGS).returncode, 0)
        self.assertTrue(process_alive(int(open(self.path("xdg", "tarvo", "sndinput.pid")).read())))
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        self.env["SNDTOOLS_RUNDIR"] = self.run_dir


if __name__ == "__main__":
    import unittest
    unittest.main()
