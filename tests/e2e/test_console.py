"""tarvo at a terminal: passes, keys, the number entry and the console line,
with stand-in sound tools that record their command lines, and the console
line as a screen shows it, with the real tools beside tarvo."""

import fcntl
import os
import re
import shlex
import struct
import subprocess
import termios
import time
import unittest

from tarvokit.processes import process_alive
from tarvokit.tool_tests import FAILING_DEVICE, RATE, TOOL_VARIABLES, tones
from tarvokit.wav import write_wav

from tarvokit.tarvo_harness import (ANY_KEY, BANNER, KEY_HELP, QUIT, RECEIVE_CAPTURE, RECEIVE_LINE,
                           RECEIVE_PLAYBACK, TARVO_BIN, TRANSMIT_CAPTURE, TRANSMIT_LINE,
                           TRANSMIT_PLAYBACK, TerminalRun, Workspace)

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


BUILD_DIR = os.environ.get("TARVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..",
                                                              "..", "build")
COLUMNS = 80
STATUS = re.compile(r" *\d+ +RECEIVING  1400 to 2100 -> 400 to 2500 Hz$")

class Screen:
    """What a terminal of COLUMNS columns shows of the output: printable characters wrap at
    the last column, CR, LF, backspace and erase to the end of the row act as on a terminal,
    other escape sequences are passed over. Rows are kept from the first on, never scrolled
    away."""

    def __init__(self, output):
        self.rows = [[]]
        row, column, wrap = 0, 0, False
        i = 0
        while i < len(output):
            char = output[i]
            i += 1
            if char == "\x1b":
                match = re.compile(r"\[[0-9;?]*[@-~]|[@-_]").match(output, i)
                if match and match.group() == "[K":
                    del self.rows[row][column:]
                i = match.end() if match else i
            elif char == "\r":
                column, wrap = 0, False
            elif char == "\n":
                row, wrap = row + 1, False
            elif char == "\b":
                column, wrap = max(column - 1, 0), False
            elif char >= " ":
                if wrap:
                    row, column, wrap = row + 1, 0, False
                while len(self.rows) <= row:
                    self.rows.append([])
                line = self.rows[row]
                line.extend(" " * (column + 1 - len(line)))
                line[column] = char
                column += 1
                if column == COLUMNS:
                    column, wrap = COLUMNS - 1, True
            while len(self.rows) <= row:
                self.rows.append([])

    def text(self):
        return ["".join(row).rstrip() for row in self.rows]


class ScreenTest(unittest.TestCase):
    """The console line as a terminal of 80 columns shows it."""

    def start(self, *args, real_tools=False, env=None, alsa=None):
        self.ws = Workspace(self)
        if alsa:
            with open(self.ws.path(".asoundrc"), "w") as f:
                f.write(alsa)
        env = dict(env or {})
        if real_tools:
            self.use_real_tools(env)
        run = TerminalRun(self, self.ws, args, env=env)
        fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
        run.wait_for(KEY_HELP)
        return run

    def use_real_tools(self, env):
        """The real tools behind the logging stand-ins, the capture from a sound file."""
        for tool in ("sndinput", "sndoutpt"):
            program = os.path.join(BUILD_DIR, tool)
            if not os.access(program, os.X_OK):
                self.skipTest(f"no built {tool} at {program}")
            with open(self.ws.path("bin", tool), "a") as f:
                f.write(f'exec {shlex.quote(program)} "$@"\n')
        source = self.ws.path("voice.wav")
        write_wav(source, tones([1750], 20.0, amplitude=0.3), RATE)
        for name in TOOL_VARIABLES + ("ALSA_CONFIG_PATH",):
            self.ws.env.pop(name, None)
        self.ws.env.update(HOME=self.ws.dir, SNDTOOLS_RUNDIR=self.ws.path("run"),
                           SNDINPUT_SOURCE="file:" + source,
                           SNDOUTPT_SINK="file:" + self.ws.path("out.wav"))
        self.ws.env.update(env)
        env.clear()
        self.addCleanup(self.stop_real_tools)

    def stop_real_tools(self):
        for tool in ("sndinput", "sndoutpt"):
            subprocess.run([os.path.join(BUILD_DIR, tool), "/quit"], env=self.ws.env,
                           cwd=self.ws.dir, stdin=subprocess.DEVNULL, capture_output=True)

    def wait_for_screen(self, run, condition, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            rows = Screen(run.output).text()
            if condition(rows):
                return rows
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}; the screen: {rows!r}")
            time.sleep(0.05)

    def test_a_tools_line_takes_one_row_and_the_status_line_comes_back_whole_below_it(self):
        # The playback device fails at its first period, and so at every attempt to open it
        # again: the tool's line is far wider than the terminal, and the capture goes on.
        run = self.start(real_tools=True, env={"SNDOUTPT_SINK": "default"}, alsa=FAILING_DEVICE)
        told = "sndoutpt: sound device default lost ("

        def settled(rows):
            at = [k for k, row in enumerate(rows) if row.startswith("sndoutpt:")]
            return at and len(rows) > at[0] + 1 and STATUS.match(rows[at[0] + 1])

        rows = self.wait_for_screen(run, settled, "the status line below the tool's line")
        at = next(k for k, row in enumerate(rows) if row.startswith("sndoutpt:"))
        self.assertTrue(rows[at].startswith(told), rows)
        self.assertLess(len(rows[at]), COLUMNS, "the tool's line wraps")
        self.assertTrue(rows[at].endswith("every second"), rows[at])
        time.sleep(0.5)  # more counts
        rows = Screen(run.output).text()
        self.assertRegex(rows[at + 1], STATUS, "the status line is not whole below the line")
        self.assertEqual(rows[at + 2:], [], "counts or pieces of a line below the status line")
        with open(self.ws.path("run", "sndoutpt.log")) as f:
            logged = f.read()
        self.assertRegex(logged, r"sound device default lost \(.*\): opening it again every "
                         "second", "the log lacks the whole line")
        self.assertGreater(len(re.search(r"sound device default lost.*", logged).group()),
                           len(rows[at]) - len("sndoutpt: "), "the log does not have it whole")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)

    def test_a_tool_that_refuses_to_start_keeps_its_row_saying_so(self):
        run = self.start(real_tools=True, env={"SNDOUTPT_SINK": "bogus"})
        refused = "        sndoutpt did not start: press a key"
        self.wait_for_screen(run, lambda rows: rows[-1] == refused, "the refusal on its row")
        time.sleep(1.5)  # the capture would have brought many counts by now
        rows = Screen(run.output).text()
        self.assertEqual(rows[-1], refused, rows)
        # The reason, whole above it: the start command's own line, which no log holds.
        self.assertIn('sndoutpt: SNDOUTPT_SINK must be default, device:NAME, pulse:NAME or '
                      'file:PATH, not "bogus"', "".join(rows[:-1]))
        pid_file = self.ws.path("run", "sndinput.pid")
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                pid = int(f.read().strip() or 0)
            self.assertFalse(pid and process_alive(pid), "the capture tool still runs")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)

    def test_a_shorter_line_over_a_longer_one_leaves_nothing_of_it(self):
        # (key, typed line, the status line shown over what the entry left on the row)
        cases = [
            ("f", "00000000000000000000000000000000000000001000\r",
             "        RECEIVING  650 to 1350 -> 400 to 2500 Hz"),
            ("b", "000000000000000000000000000000000000004\r",
             "        RECEIVING  1488 to 2012 -> 400 to 2500 Hz"),
        ]
        for key, typed, status in cases:
            with self.subTest(key=key):
                run = self.start()
                self.ws.wait_calls(2)
                run.send(key)
                run.wait_for("? ")
                run.send(typed)
                rows = self.wait_for_screen(run, lambda rows: rows[-1].startswith(status[:20]),
                                            "the next status line")
                self.assertEqual(rows[-1], status)
                run.send("q")
                self.assertEqual(run.wait_exit(), 0)


class HelpTest(unittest.TestCase):
    def test_the_help_says_to_make_the_exchange_directory(self):
        result = subprocess.run([TARVO_BIN, "--help"], capture_output=True, text=True,
                                timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertIn("mkdir audio", result.stdout)


if __name__ == "__main__":
    unittest.main()
