"""Shared helpers for tarvo's end-to-end tests.

A Workspace is a fresh temporary directory that tarvo runs in: it holds the
exchange directory audio/ and stand-in sndinput and sndoutpt scripts, first
on PATH, that append their command line to a log and return at once (or,
asked to, sleep on like a tool that keeps running). TerminalRun starts the
real tarvo in a pseudo-terminal that is its controlling terminal, so keys,
Ctrl+C and the terminal settings behave as at a console; PipeRun drives it
through pipes, as a script would.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
TARVO_BIN = os.environ.get("TARVO_BIN") or os.path.join(HERE, "..", "..", "build", "tarvo")

BANNER = "tarvo  - Narrowband SSB Voice Transmission by VELMO "
KEY_HELP = "press return for RX/TX, b or f to change bandwidth or center freq, q to quit"
RECEIVE_LINE = "        RECEIVING  1400 to 2100 -> 400 to 2500 Hz      "
TRANSMIT_LINE = "        TRANSMITTING  400 to 2500 -> 1400 to 2100 Hz   "
ANY_KEY = "Beliebige Taste zum Fortsetzen drücken"
INTERRUPTED = "*Unterbrochen*"

RECEIVE_CAPTURE = ["/dec=12", "/fc=1750", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat"]
RECEIVE_PLAYBACK = ["/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat"]
TRANSMIT_CAPTURE = ["/dec=4", "/fc=1450", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat"]
TRANSMIT_PLAYBACK = ["/dec=12", "/fc=1750", "/chunk=512", "/fn=audio/out.dat"]
QUIT = ["/quit"]

# tarvo keeps a signal ignored that was ignored when it started (as under
# nohup); the tests start it with the default handling whatever ran them.
DEFAULT_SIGNALS = [shutil.which("env") or "/usr/bin/env", "--default-signal=HUP,INT,TERM,TSTP"]
SETSID = shutil.which("setsid") or "/usr/bin/setsid"

# The stand-in: one log line per call, fields separated by tabs: tool name,
# wall-clock time, pid, process group, session, then the arguments each
# followed by a unit separator (so blanks inside an argument survive).
STANDIN = r"""#!/bin/sh
ids() { echo "$5	$6"; }
now=$(/bin/date +%s.%N)
group_session=$(ids $(/bin/cat /proc/$$/stat))
IFS=$(printf '\037')
joined="$*$IFS"
[ $# -eq 0 ] && joined=
IFS=' '
printf '%s\t%s\t%s\t%s\t%s\n' "${0##*/}" "$now" "$$" "$group_session" "$joined" \
  >> "$TARVO_STANDIN_LOG"
if [ -n "$STANDIN_SLEEP" ] && [ "$1" != "/quit" ]; then
  exec /bin/sleep "$STANDIN_SLEEP"
fi
"""


@dataclass
class ToolCall:
    tool: str
    time: float
    pid: int
    group: int
    session: int
    args: list

    @property
    def line(self):
        return " ".join([self.tool] + self.args)


class Workspace:
    """A temporary working directory with audio/ and the stand-in tools."""

    def __init__(self, test, standin_sleep=None):
        self.dir = tempfile.mkdtemp(prefix="tarvo-e2e-")
        test.addCleanup(self._cleanup)
        os.mkdir(self.path("audio"))
        bindir = self.path("bin")
        os.mkdir(bindir)
        for tool in ("sndinput", "sndoutpt"):
            script = os.path.join(bindir, tool)
            with open(script, "w") as f:
                f.write(STANDIN)
            os.chmod(script, 0o755)
        self.log = self.path("tools.log")
        self.beside_log = self.path("beside.log")
        self.env = dict(os.environ)
        self.env["PATH"] = bindir + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env["TARVO_STANDIN_LOG"] = self.log
        self.env.pop("TARVO_TEST_CLOCK_START", None)
        if standin_sleep is not None:
            self.env["STANDIN_SLEEP"] = str(standin_sleep)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def tarvo_copy(self, beside=()):
        """A copy of tarvo in a directory of its own, for tarvo runs a tool that PATH lacks from
        beside its executable: with stand-ins of the tools named in beside, which log to
        beside_log, or with none."""
        directory = self.path("lone")
        os.mkdir(directory)
        copy = os.path.join(directory, "tarvo")
        shutil.copy2(TARVO_BIN, copy)
        for tool in beside:
            script = os.path.join(directory, tool)
            with open(script, "w") as f:
                f.write(STANDIN.replace('"$TARVO_STANDIN_LOG"', f'"{self.beside_log}"'))
            os.chmod(script, 0o755)
        return copy

    def calls(self, log=None):
        log = log or self.log
        if not os.path.exists(log):
            return []
        calls = []
        with open(log, encoding="utf-8") as f:
            for row in f.read().splitlines():
                tool, when, pid, group, session, joined = row.split("\t")
                args = joined.split("\x1f")[:-1] if joined else []
                calls.append(ToolCall(tool, float(when), int(pid), int(group), int(session), args))
        return calls

    def wait_calls(self, count, timeout=10.0, log=None):
        """The log once it holds at least count calls."""
        deadline = time.monotonic() + timeout
        while True:
            calls = self.calls(log)
            if len(calls) >= count or time.monotonic() > deadline:
                return calls
            time.sleep(0.01)

    def drop_input(self, data, name="audio/in.dat"):
        """Delivers a capture file as the capture tool does: complete, by rename."""
        partial = self.path(name + ".part")
        with open(partial, "wb") as f:
            f.write(data)
        os.rename(partial, self.path(name))

    def touch(self, *names):
        for name in names:
            with open(self.path(name), "wb") as f:
                f.write(b"\0\0\0\0")

    def _cleanup(self):
        for call in self.calls() + self.calls(self.beside_log):
            if call.args != QUIT:
                try:
                    os.kill(call.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)


class _Run:
    """Output collected in the background, and the wait for the end."""

    def __init__(self, test, workspace, args, extra_env):
        self.test = test
        self.workspace = workspace
        self.args = list(args)
        self.env = dict(workspace.env)
        self.env.update(extra_env or {})
        self._output = bytearray()
        self._lock = threading.Condition()
        self._closed = False
        self.proc = None

    def _collect(self, fd):
        while not self._closed:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            with self._lock:
                if not data:
                    self._closed = True
                else:
                    self._output += data
                self._lock.notify_all()

    def _start_reader(self, fd):
        self._reader = threading.Thread(target=self._collect, args=(fd,), daemon=True)
        self._reader.start()

    @property
    def output(self):
        with self._lock:
            return bytes(self._output).decode("utf-8", errors="replace")

    def wait_for(self, text, timeout=10.0, count=1):
        """Waits until text has appeared count times; returns the output."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                out = bytes(self._output).decode("utf-8", errors="replace")
                if out.count(text) >= count:
                    return out
                if self.proc.poll() is not None:  # ended: only its last output may still come
                    deadline = min(deadline, time.monotonic() + 0.3)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    self.test.fail(f"{text!r} did not appear {count} time(s); output: {out!r}")
                self._lock.wait(min(remaining, 0.05))

    def wait_exit(self, timeout=10.0):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.test.fail(f"tarvo did not end; output: {self.output!r}")
        time.sleep(0.05)  # the last output
        return status

    def cpu_seconds(self):
        """User plus system time the process has used so far."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def _stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._closed = True
        # Done reading before the descriptor is closed, so a later run that
        # gets the same descriptor number cannot lose its output to this one.
        self._reader.join()


class TerminalRun(_Run):
    """tarvo in a pseudo-terminal that is its controlling terminal."""

    def __init__(self, test, workspace, args=(), env=None, parent=()):
        """parent: a command that runs tarvo (its path follows as the first
        argument) instead of tarvo leading the terminal's session itself."""
        super().__init__(test, workspace, args, env)
        self.master, self.slave = os.openpty()
        termios.tcsetattr(self.slave, termios.TCSANOW, _cooked(termios.tcgetattr(self.slave)))
        self.settings_before = termios.tcgetattr(self.slave)
        # setsid --ctty makes tarvo lead a new session with the terminal as
        # its controlling one; it execs in place, so proc.pid is tarvo's.
        # (No preexec_fn: the reader threads make Python code after fork unsafe.)
        self.proc = subprocess.Popen(
            [*DEFAULT_SIGNALS, SETSID, "--ctty", *parent, TARVO_BIN, *self.args],
            cwd=workspace.dir,
            env=self.env,
            stdin=self.slave, stdout=self.slave, stderr=self.slave)
        test.addCleanup(self._close)
        self._start_reader(self.master)

    def send(self, keys):
        os.write(self.master, keys.encode("utf-8") if isinstance(keys, str) else keys)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def _close(self):
        self._stop()
        os.close(self.master)
        os.close(self.slave)


def _cooked(settings):
    """A terminal as a shell leaves it: line input with echo and signals."""
    settings = list(settings)
    settings[3] |= termios.ICANON | termios.ECHO | termios.ISIG
    return settings


class PipeRun(_Run):
    """tarvo with standard input and output on pipes."""

    def __init__(self, test, workspace, args=(), env=None, tarvo=TARVO_BIN):
        super().__init__(test, workspace, args, env)
        self.proc = subprocess.Popen(
            [*DEFAULT_SIGNALS, tarvo, *self.args], cwd=workspace.dir, env=self.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        test.addCleanup(self._close)
        self._start_reader(self.proc.stdout.fileno())

    def send(self, keys):
        self.proc.stdin.write(keys.encode("utf-8") if isinstance(keys, str) else keys)
        self.proc.stdin.flush()

    def end_input(self):
        self.proc.stdin.close()

    def _close(self):
        self._stop()
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        self.proc.stdout.close()


class PassTest(unittest.TestCase):
    """A test that runs tarvo in a terminal into its first pass, and checks how a pass ends."""

    def start(self, *args, parent=(), env=None, workspace=None):
        self.ws = workspace or Workspace(self)
        run = TerminalRun(self, self.ws, args, env=env, parent=parent)
        run.wait_for(KEY_HELP)
        self.ws.wait_calls(2)
        return run

    def wait_until(self, condition, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.005)

    def assert_error_stop(self, run, message):
        """The report, the key it waits for, status 1, the terminal as found,
        and the tools left running."""
        out = run.wait_for(ANY_KEY, timeout=15)
        self.assertIn("\r\n" + message, out)
        self.assertIsNone(run.proc.poll(), "ended without waiting for a key")
        run.send("x")
        self.assertEqual(run.wait_exit(), 1)
        self.assertEqual(run.settings(), run.settings_before)
        self.assertNotIn(QUIT, [c.args for c in self.ws.calls()], "the tools were stopped")
