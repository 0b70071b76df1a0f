"""tarvo at a terminal: passes, keys, the number entry and the console line,
with stand-in sound tools that record their command lines."""

import os
import termios
import time
import unittest

from tarvokit.tarvo_harness import (ANY_KEY, BANNER, KEY_HELP, QUIT, RECEIVE_CAPTURE, RECEIVE_LINE,
                           RECEIVE_PLAYBACK, TRANSMIT_CAPTURE, TRANSMIT_LINE, TRANSMIT_PLAYBACK,
                           TerminalRun, Workspace)

START = BANNER + "\r\n" + KEY_HELP + "\r\n"


def pass_calls(capture, playback):
    return [("sndinput", capture), ("sndoutpt", playback), ("sndinput", QUIT),
            ("sndoutpt", QUIT)]


class ConsoleTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        self.ws = Workspace(self)
        self.run_ = TerminalRun(self, self.ws, args, **kwargs)
        self.run_.wait_for(KEY_HELP)
        return self.run_

    def pass_started(self, number):
        """Waits until the given pass (from 1) has started both tools."""
        calls = self.ws.wait_calls(4 * (number - 1) + 2)
        self.assertGreaterEqual(len(calls), 4 * (number - 1) + 2, calls)

    def calls(self):
        return [(c.tool, c.args) for c in self.ws.calls()]

    def assert_restored(self, run):
        self.assertEqual(run.settings(), run.settings_before)

    def test_enter_twice_gives_three_passes_with_fresh_tools_and_a_pause(self):
        run = self.start()
        for number in (1, 2):
            self.pass_started(number)
            run.send("\r")
        self.pass_started(3)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.output, START + "\r" + RECEIVE_LINE + "\r" + TRANSMIT_LINE + "\r" +
                         RECEIVE_LINE + "\r\n")
        self.assertEqual(self.calls(), pass_calls(RECEIVE_CAPTURE, RECEIVE_PLAYBACK) +
                         pass_calls(TRANSMIT_CAPTURE, TRANSMIT_PLAYBACK) +
                         pass_calls(RECEIVE_CAPTURE, RECEIVE_PLAYBACK))
        calls = self.ws.calls()
        for stop, start in ((3, 4), (7, 8)):
            self.assertGreaterEqual(calls[start].time - calls[stop].time, 0.95,
                                    "no one-second pause between the passes")
        self.assert_restored(run)

    def test_keys_during_a_pass(self):
        # (keys, lines typed after the key, the next pass's status line and capture call)
        cases = [
            ("b", "4\r", "        RECEIVING  1488 to 2012 -> 400 to 2500 Hz      ",
             ["/dec=16", "/fc=1750"], "\r bandwidth factor ? 4"),
            # One column shorter than the line it is shown over: the rest is erased.
            ("f", "1000\r", "        RECEIVING  650 to 1350 -> 400 to 2500 Hz      \x1b[K",
             ["/dec=12", "/fc=1000"], "\r center frequency ? 1000"),
            # Typed 45, Backspace, Left, 3: the line reads 34.
            ("b", "45\x7f\x1b[D3\r", "        RECEIVING  1719 to 1781 -> 400 to 2500 Hz      ",
             ["/dec=136", "/fc=1750"], "\r bandwidth factor ? 45\b \b\b34\b"),
            ("x", "", RECEIVE_LINE, ["/dec=12", "/fc=1750"], ""),
            ("\x1b[A", "", RECEIVE_LINE, ["/dec=12", "/fc=1750"], ""),  # Up arrow
            ("\x1bOP", "", RECEIVE_LINE, ["/dec=12", "/fc=1750"], ""),  # F1
            ("B", "", RECEIVE_LINE, ["/dec=12", "/fc=1750"], ""),
        ]
        for key, typed, status, capture, echo in cases:
            with self.subTest(key=key):
                run = self.start()
                self.pass_started(1)
                run.send(key)
                if typed:
                    run.wait_for("? ")
                    run.send(typed)
                self.pass_started(2)
                run.send("q")
                self.assertEqual(run.wait_exit(), 0)
                self.assertEqual(run.output,
                                 START + "\r" + RECEIVE_LINE + echo + "\r" + status + "\r\n")
                self.assertEqual(self.ws.calls()[4].args[:2], capture)
                self.assert_restored(run)

    def test_invalid_and_out_of_range_entries_are_asked_again(self):
        run = self.start()
        self.pass_started(1)
        run.send("b")
        for typed, count in (("abc\r", 1), ("40000\r", 2), ("5\r", 3)):
            run.wait_for("bandwidth factor ? ", count=count)
            run.send(typed)
        self.pass_started(2)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(
            run.output,
            START + "\r" + RECEIVE_LINE + "\r bandwidth factor ? abc\r\n"
            "Korrigieren Sie die Eingabe\r\n bandwidth factor ? 40000\r\nÜberlauf\r\n"
            "Korrigieren Sie die Eingabe\r\n bandwidth factor ? 5"
            "\r        RECEIVING  1540 to 1960 -> 400 to 2500 Hz      \r\n")
        self.assertEqual(self.ws.calls()[4].args[0], "/dec=20")

    def test_empty_factor_stops_the_next_pass_with_division_by_zero(self):
        run = self.start()
        self.pass_started(1)
        run.send("b")
        run.wait_for("? ")
        run.send("\r")
        out = run.wait_for(ANY_KEY)
        self.assertIn(" bandwidth factor ? \r\nDivision durch Null", out)
        self.assertIsNone(run.proc.poll(), "ended without waiting for a key")
        run.send("y")
        self.assertEqual(run.wait_exit(), 1)
        self.assertTrue(run.output.endswith("\r\n\r\n" + ANY_KEY + "\r\n"), run.output)
        self.assertEqual(len(self.ws.calls()), 4, "a tool was started for the stopped pass")
        self.assert_restored(run)

    def test_q_stops_the_tools_deletes_the_exchange_files_and_ends(self):
        run = self.start()
        self.pass_started(1)
        self.ws.touch("audio/in.tmp", "audio/out.dat", "audio/out.tmp")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(self.calls()[2:], [("sndinput", QUIT), ("sndoutpt", QUIT)])
        self.assertEqual(os.listdir(self.ws.path("audio")), [])
        self.assertTrue(run.output.endswith(RECEIVE_LINE + "\r\n"))
        self.assert_restored(run)

    def test_a_pass_from_capture_files_to_a_published_output_file(self):
        run = self.start()
        self.pass_started(1)
        self.ws.drop_input(bytes(2048))
        run.wait_for("\r 2048 ")
        out_file = self.ws.path("audio/out.dat")
        for _ in range(500):
            if os.path.exists(out_file):
                break
            time.sleep(0.01)
        self.assertTrue(os.path.exists(out_file), "no output file was published")
        self.assertEqual(os.path.getsize(out_file) % 4, 0)
        self.assertFalse(os.path.exists(self.ws.path("audio/in.dat")), "input file not taken")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)

    def test_transmit_from_the_command_line_and_the_terminal_while_it_runs(self):
        run = self.start("/TX")
        self.pass_started(1)
        during = run.settings()
        self.assertFalse(during[3] & termios.ICANON)
        self.assertFalse(during[3] & termios.ECHO)
        self.assertTrue(during[3] & termios.ISIG)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.output, START + "\r" + TRANSMIT_LINE + "\r\n")
        self.assertEqual(self.calls(), pass_calls(TRANSMIT_CAPTURE, TRANSMIT_PLAYBACK))
        self.assert_restored(run)

    def test_short_file_name_stops_the_first_pass_with_status_1(self):
        run = self.start("/input=ab")
        run.wait_for(ANY_KEY)
        run.send("\r")
        self.assertEqual(run.wait_exit(), 1)
        self.assertIn("Unzulässiger Funktionsaufruf", run.output)
        self.assertEqual([c.tool for c in self.ws.calls()], ["sndinput", "sndoutpt"],
                         "the tools are started before the names are formed, and not stopped")
        self.assert_restored(run)


if __name__ == "__main__":
    unittest.main()
