"""The ways tarvo ends other than "q": the interrupt key, SIGTERM, SIGHUP and
every other signal that would end it,
each leaving the terminal as it was found; a stop with Ctrl+Z, which gives
the terminal back until tarvo goes on; and the pause between passes across
midnight, with the clock started just before it."""

import json
import os
import signal
import sys
import termios
import time
import unittest

from tarvokit.tarvo_harness import (ANY_KEY, INTERRUPTED, KEY_HELP, QUIT, RECEIVE_LINE,
                                    TerminalRun, Workspace)

# A shell's job control in brief: runs the command (argv[2:]) in a process
# group of its own in the foreground; when it stops, takes the terminal back,
# writes the terminal settings it finds to argv[1], and continues the command
# in the foreground ("fg"); ends with the command's status.
JOB_SHELL = r"""
import json, os, signal, sys, termios
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[2:])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.tcsetpgrp(0, os.getpgrp())
    settings = [[list(c) if isinstance(c, bytes) else c for c in a] if isinstance(a, list)
                else a for a in termios.tcgetattr(0)]
    with open(sys.argv[1] + ".part", "w") as f:
        json.dump(settings, f)
    os.rename(sys.argv[1] + ".part", sys.argv[1])
    os.tcsetpgrp(0, pid)
    os.kill(pid, signal.SIGCONT)
    _, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
"""

# Runs the command (argv[1:]) in place with core files turned off.
NO_CORE = r"""
import os, resource, sys
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
os.execv(sys.argv[1], sys.argv[1:])
"""


def as_json(settings):
    """Terminal settings as JSON gives them back (bytes as lists)."""
    return [[list(c) if isinstance(c, bytes) else c for c in a] if isinstance(a, list) else a
            for a in settings]


class SignalTest(unittest.TestCase):
    def start(self, *args, env=None):
        self.ws = Workspace(self)
        run = TerminalRun(self, self.ws, args, env=env)
        run.wait_for(KEY_HELP)
        self.ws.wait_calls(2)
        return run

    def assert_stopped_then_continued(self, run, stopped):
        """While stopped (the job shell wrote what it found to `stopped`) the
        terminal is as found; continued in the foreground, single keys again."""
        for _ in range(500):
            if os.path.exists(stopped):
                break
            time.sleep(0.01)
        with open(stopped) as f:
            self.assertEqual(json.load(f), as_json(run.settings_before),
                             "stopped with the terminal still set for single keys")
        for _ in range(500):  # the shell continues it in the foreground
            if not run.settings()[3] & termios.ICANON:
                break
            time.sleep(0.01)
        self.assertFalse(run.settings()[3] & termios.ICANON, "continued without single keys")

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

    def test_every_ending_signal_restores_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT,
                    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                run = self.start()
                run.proc.send_signal(sig)
                self.assertEqual(run.wait_exit(), 128 + sig)
                self.assertNotIn(ANY_KEY, run.output)
                self.assert_tools_not_stopped()
                self.assertEqual(run.settings(), run.settings_before)

    def test_the_remaining_signals_restore_the_terminal(self):
        # Those whose default ends the program end it in order (128 + the
        # signal); the crash signals put the terminal back and then die of
        # the signal itself, as without a handler (no core file here).
        ending = [signal.SIGPWR, signal.SIGSTKFLT, signal.SIGIO,
                  *range(signal.SIGRTMIN, signal.SIGRTMAX + 1)]
        crashing = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                    signal.SIGSYS]
        no_core = [sys.executable, "-c", NO_CORE]
        for sig in ending + crashing:
            name = signal.Signals(sig).name if sig in signal.Signals.__members__.values() \
                else f"SIGRT{sig}"
            with self.subTest(signal=name):
                self.ws = Workspace(self)
                run = TerminalRun(self, self.ws, parent=no_core)
                run.wait_for(KEY_HELP)
                self.ws.wait_calls(2)
                self.assertNotEqual(run.settings(), run.settings_before)
                run.proc.send_signal(sig)
                status = run.wait_exit()
                self.assertEqual(status, 128 + sig if sig in ending else -sig)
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

    def test_ctrl_z_gives_the_terminal_back_until_continued(self):
        # Job control needs a shell's part: tarvo in a process group of its
        # own in the foreground, its parent in the same session.
        self.ws = Workspace(self)
        stopped = self.ws.path("stopped.json")
        run = TerminalRun(self, self.ws, parent=[sys.executable, "-c", JOB_SHELL, stopped])
        run.wait_for(KEY_HELP)
        self.ws.wait_calls(2)
        run.send("\x1a")  # Ctrl+Z
        self.assert_stopped_then_continued(run, stopped)
        run.send("q")  # no Enter needed
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.settings(), run.settings_before)

    def test_sigtstp_from_outside_then_sigcont(self):
        # Stopped by a SIGTSTP sent to it (not typed), during a pass and in
        # the number entry, and continued in the foreground: the terminal as
        # found while stopped, single keys again after, and the row it was on
        # written again, its cursor where it was.
        cases = (("a pass", "", RECEIVE_LINE),
                 ("the number entry", "f12", "\r center frequency ? 12"))
        for what, keys, row in cases:
            with self.subTest(during=what):
                self.ws = Workspace(self)
                stopped = self.ws.path("stopped.json")
                run = TerminalRun(self, self.ws, parent=[sys.executable, "-c", JOB_SHELL, stopped])
                run.wait_for(KEY_HELP)
                self.ws.wait_calls(2)
                for key in keys:
                    run.send(key)
                    time.sleep(0.05)
                if keys:
                    run.wait_for("? 12")
                shown = run.output.count(row)
                with open(f"/proc/{run.proc.pid}/task/{run.proc.pid}/children") as f:
                    tarvo = int(f.read().split()[0])
                os.kill(tarvo, signal.SIGTSTP)
                self.assert_stopped_then_continued(run, stopped)
                run.wait_for(row, count=shown + 1, timeout=5)
                if keys:
                    run.send("00\r")  # the entry goes on where it was: 1200 Hz
                    run.wait_for("850 to 1550", timeout=5)
                run.send("q")
                self.assertEqual(run.wait_exit(), 0)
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
