"""tarvo driven through pipes, as a script drives it: the same keys as at a
terminal arrive as bytes (LF or CR LF taken as Enter), number lines are read
from the same input, the reports wait for no key, and once the input has
ended no key comes any more and nothing spins."""

import signal
import time
import unittest

from tarvokit.tarvo_harness import (ANY_KEY, BANNER, INTERRUPTED, KEY_HELP, RECEIVE_CAPTURE, RECEIVE_LINE,
                           TRANSMIT_CAPTURE, PipeRun, Workspace)

START = BANNER + "\n" + KEY_HELP + "\n"


class PipeTest(unittest.TestCase):
    def start(self, *args):
        self.ws = Workspace(self)
        return PipeRun(self, self.ws, args)

    def captures(self):
        return [c.args for c in self.ws.calls() if c.tool == "sndinput" and c.args != ["/quit"]]

    def test_keys_sent_at_once_are_taken_in_order(self):
        dec16 = ["/dec=16"] + RECEIVE_CAPTURE[1:]
        fc1000 = RECEIVE_CAPTURE[:1] + ["/fc=1000"] + RECEIVE_CAPTURE[2:]
        cases = [
            ("\r\rq", [RECEIVE_CAPTURE, TRANSMIT_CAPTURE, RECEIVE_CAPTURE]),
            ("\n\r\nq", [RECEIVE_CAPTURE, TRANSMIT_CAPTURE, RECEIVE_CAPTURE]),
            ("b4\nq", [RECEIVE_CAPTURE, dec16]),
            ("b4\r\nq", [RECEIVE_CAPTURE, dec16]),  # the LF after CR is no second Enter
            ("f1000\nq", [RECEIVE_CAPTURE, fc1000]),
            ("x\x1b[AQq", [RECEIVE_CAPTURE] * 4),
        ]
        for keys, captures in cases:
            with self.subTest(keys=keys):
                run = self.start()
                run.send(keys)
                self.assertEqual(run.wait_exit(), 0, run.output)
                self.assertEqual(self.captures(), captures)
                self.assertTrue(run.output.startswith(START))

    def test_number_entry_from_the_pipe(self):
        run = self.start()
        run.send("babc\n40000\n4\nq")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(
            run.output,
            START + "\r" + RECEIVE_LINE + "\r bandwidth factor ? abc\nKorrigieren Sie die Eingabe\n"
            " bandwidth factor ? 40000\nÜberlauf\nKorrigieren Sie die Eingabe\n"
            " bandwidth factor ? 4\r        RECEIVING  1488 to 2012 -> 400 to 2500 Hz      \n")

    def test_error_stop_waits_for_no_key(self):
        run = self.start()
        run.send("b\n")  # factor 0: the next pass stops
        self.assertEqual(run.wait_exit(), 1)
        self.assertIn(" bandwidth factor ? \nDivision durch Null", run.output)
        self.assertNotIn(ANY_KEY, run.output)

    def test_interrupt_waits_for_no_key(self):
        run = self.start()
        run.wait_for("RECEIVING")
        run.proc.send_signal(signal.SIGINT)
        self.assertEqual(run.wait_exit(), 130)
        self.assertTrue(run.output.endswith(INTERRUPTED + "\n"), run.output)

    def test_after_the_end_of_input_the_pass_waits_without_spinning(self):
        run = self.start()
        run.send("x")
        run.end_input()
        self.ws.wait_calls(6)
        run.wait_for("RECEIVING", count=2)
        time.sleep(0.2)
        before = run.cpu_seconds()
        time.sleep(1.0)
        used = run.cpu_seconds() - before
        self.assertLess(used, 0.25, "tarvo spins on the ended input")
        self.assertIsNone(run.proc.poll())
        self.assertEqual(len(self.ws.calls()), 6, "a key came after the end of input")
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait_exit(), 128 + signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
