"""The ways tarvo ends other than "q": the interrupt key, SIGTERM and SIGHUP,
each leaving the terminal as it was found; and the pause between passes
across midnight, with the clock started just before it."""

import os
import signal
import time
import unittest

from tarvo_harness import ANY_KEY, INTERRUPTED, KEY_HELP, QUIT, TerminalRun, Workspace


class SignalTest(unittest.TestCase):
    def start(self, *args, env=None):
        self.ws = Workspace(self)
        run = TerminalRun(self, self.ws, args, env=env)
        run.wait_for(KEY_HELP)
        self.ws.wait_calls(2)
        return run

    def assert_tools_not_stopped(self):
        self.assertNotIn(QUIT, [c.args for c in self.ws.calls()])

    def test_interrupt_key_during_a_pass(self):
        run = self.start()
        self.ws.touch("audio/in.tmp")
        run.send("\x03")
        out = run.wait_for(ANY_KEY)
        self.assertIn(INTERRUPTED + "\r\n\r\n" + ANY_KEY, out)
        self.assertIsNone(run.proc.poll(), "ended without waiting for a key")
        run.send("x")
        self.assertEqual(run.wait_exit(), 130)
        self.assertTrue(run.output.endswith(ANY_KEY + "\r\n"))
        self.assert_tools_not_stopped()
        self.assertTrue(os.path.exists(self.ws.path("audio/in.tmp")), "exchange files stay")
        self.assertEqual(run.settings(), run.settings_before)

    def test_interrupt_key_in_the_number_entry(self):
        run = self.start()
        run.send("f")
        run.wait_for("center frequency ? ")
        run.send("12")
        run.wait_for("? 12")
        run.send("\x03")
        run.wait_for(ANY_KEY)
        run.send("\x03")  # a second interrupt at the prompt ends it too
        self.assertEqual(run.wait_exit(), 130)
        self.assertIn("? 12" + INTERRUPTED, run.output)
        self.assertEqual(run.settings(), run.settings_before)

    def test_sigterm_and_sighup_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                run = self.start()
                run.proc.send_signal(sig)
                self.assertEqual(run.wait_exit(), 128 + sig)
                self.assertNotIn(ANY_KEY, run.output)
                self.assert_tools_not_stopped()
                self.assertEqual(run.settings(), run.settings_before)

    def test_sigterm_during_the_pause(self):
        run = self.start()
        run.send("\r")
        self.ws.wait_calls(4)
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait_exit(), 128 + signal.SIGTERM)
        self.assertEqual(len(self.ws.calls()), 4, "a new pass started after SIGTERM")
        self.assertEqual(run.settings(), run.settings_before)

    def test_pause_across_midnight_lasts_one_second(self):
        # The clock starts at 23:59:59.00; the pause starts well before
        # midnight on any machine that reaches the first pass within a second.
        started = time.time()
        run = self.start(env={"TARVO_TEST_CLOCK_START": "86399.0"})
        run.send("q")
        calls = self.ws.wait_calls(4)
        self.assertEqual(run.wait_exit(), 0)
        ended = time.time()
        pause_from = calls[3].time  # the last stop command
        if pause_from - started > 0.9:
            self.skipTest("the machine was too slow to reach the pause before midnight")
        self.assertGreaterEqual(ended - pause_from, 0.95)
        self.assertLess(ended - pause_from, 5.0)


if __name__ == "__main__":
    unittest.main()
