"""One tarvo per exchange directory: a second tarvo that would exchange files in a directory a
running tarvo uses is refused at once, naming the directory and the other process, with
status 1 and without starting a tool; the lock goes with the first tarvo however it ends, and
the tools it started never hold it."""

import os
import signal
import unittest

from tarvokit.tarvo_harness import BANNER, KEY_HELP, PassTest, TerminalRun, Workspace


class OnePerDirectory(PassTest):
    def second(self, ws, *args):
        run = TerminalRun(self, ws, args)
        run.wait_for(BANNER)
        return run

    def assert_refused(self, run, directory, holder):
        self.assertEqual(run.wait_exit(timeout=3), 1, run.output)
        self.assertIn(f"The exchange directory {directory} is in use by tarvo, process "
                      f"{holder.proc.pid}: one tarvo per directory.", run.output)
        self.assertNotIn(KEY_HELP, run.output)
        self.assertEqual(run.settings(), run.settings_before)

    def test_a_second_tarvo_in_a_directory_in_use_is_refused(self):
        # (the second tarvo's arguments, the directory it is refused for, or None: it runs)
        cases = [((), "audio"),
                 (("/input=audio/x.dat", "/output=other/out.dat"), "audio"),
                 (("/input=other/in.dat", "/output=./audio/y.dat"), "./audio"),
                 (("/input=other/in.dat", "/output=other/out.dat"), None)]
        for args, directory in cases:
            with self.subTest(args=args):
                first = self.start()
                os.makedirs(self.ws.path("other"), exist_ok=True)
                calls = len(self.ws.calls())
                second = self.second(self.ws, *args)
                if directory is None:
                    second.wait_for(KEY_HELP)
                    second.send("q")
                    self.assertEqual(second.wait_exit(), 0)
                else:
                    self.assert_refused(second, directory, first)
                    self.assertEqual(len(self.ws.calls()), calls, "the second started tools")
                self.assertIsNone(first.proc.poll(), "the first tarvo ended")
                first.send("q")
                self.assertEqual(first.wait_exit(), 0)

    def test_the_lock_goes_with_tarvo_however_it_ends(self):
        # The tools the first tarvo started (detached, by /xp) run on, as stand-ins that sleep,
        # and hold no lock.
        ends = [("q", lambda run: run.send("q")),
                ("SIGKILL", lambda run: os.kill(run.proc.pid, signal.SIGKILL))]
        for name, end in ends:
            with self.subTest(end=name):
                ws = Workspace(self, standin_sleep=30)
                first = self.start("/xp", workspace=ws)
                end(first)
                first.wait_exit()
                second = self.second(ws, "/xp")
                second.wait_for(KEY_HELP)
                second.send("q")
                self.assertEqual(second.wait_exit(), 0, second.output)


if __name__ == "__main__":
    unittest.main()
