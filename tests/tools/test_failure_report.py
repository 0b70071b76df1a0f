"""A tool that stops on an error once its start has succeeded: the error reaches the tool's log
whatever SNDTOOLS_LOG says, and one line, begun on a line of its own, reaches the standard error
the start command was given when that is a terminal or a file (a pipe is not kept, so whoever
reads the start command's output to its end is not held up). The log is moved aside once it
passes its limit."""

import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import termios
import time

from tarvokit.processes import process_alive
from tarvokit.wav import write_wav
from tarvokit.tool_tests import (FAILING_DEVICE, RATE, SNDINPUT, SNDOUTPT, TOOL_VARIABLES,
                                  ToolCase, tones)

from tarvokit.tarvo_harness import RECEIVE_LINE, TARVO_BIN, TerminalRun, Workspace

INPUT_ARGS = ("/dec=12", "/fc=1750", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat")
OUTPUT_ARGS = ("/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat")
LOG_LIMIT = 1 << 20  # bytes, as the tools' man pages give it


def wide(terminal):
    """Gives the terminal room for the whole of every line told here (a tool cuts its line to
    one row of its terminal)."""
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 400, 0, 0))


class FailingDeviceCase(ToolCase):
    """Tools with SNDTOOLS_LOG unset, sound files as source and sink unless a case says
    otherwise, and a default ALSA device that fails at its first period."""

    def setUp(self):
        super().setUp()
        del self.env["SNDTOOLS_LOG"]
        source = self.path("long.wav")
        write_wav(source, tones([1750], 5.0, amplitude=0.3), RATE)
        self.env["SNDINPUT_SOURCE"] = "file:" + source
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("out.wav")
        with open(self.path(".asoundrc"), "w") as f:
            f.write(FAILING_DEVICE)
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)

    def start(self, program, env, stderr):
        args = INPUT_ARGS if program == SNDINPUT else OUTPUT_ARGS
        return subprocess.run([program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=stderr, text=True, env=dict(self.env, **env), cwd=self.dir,
                              timeout=30)


class FailureAfterStart(FailingDeviceCase):
    # Ways to make a tool stop once it runs: one before the start, or one once it has returned.

    def nothing(self):
        pass

    def make_the_exchange_unwritable(self):
        if os.geteuid() == 0:
            self.skipTest("root writes where the mode forbids it")
        os.chmod(self.audio, 0o555)  # the start watches it; the first stage cannot be made

    def move_the_exchange_away(self):
        # The capture tool waits with a full stage for its first file to be taken.
        self.wait_for(lambda: os.path.exists(os.path.join(self.audio, "in.dat")), what="in.dat")
        gone = self.path("gone")
        os.rename(self.audio, gone)
        shutil.rmtree(gone)

    def put_a_directory_at_out_dat(self):
        os.mkdir(os.path.join(self.audio, "out.dat"))

    def cases(self):
        """(what happens, program, environment, before the start, after it, what the message
        names)."""
        return [
            ("exchange directory removed", SNDINPUT, {}, self.nothing,
             self.move_the_exchange_away, "audio/in."),
            ("exchange directory unwritable", SNDINPUT, {}, self.make_the_exchange_unwritable,
             self.nothing, "audio/in.tmp"),
            ("out.dat replaced by a directory", SNDOUTPT, {}, self.nothing,
             self.put_a_directory_at_out_dat, "audio/out.dat"),
        ]

    def test_the_error_reaches_the_log_and_the_start_commands_terminal_or_file(self):
        for what, program, env, prepare, trigger, named in self.cases():
            for stream in ("terminal", "file", "pipe"):
                with self.subTest(what=what, stream=stream):
                    self.check_one(program, env, prepare, trigger, named, stream)

    def check_one(self, program, env, prepare, trigger, named, stream):
        name = os.path.basename(program)
        self.tool(program, "/quit")  # an instance an earlier case left running
        log_file = os.path.join(self.run_dir, name + ".log")
        if os.path.exists(log_file):
            os.remove(log_file)
        shutil.rmtree(self.audio, ignore_errors=True)
        os.mkdir(self.audio)
        prepare()
        if stream == "terminal":
            master, slave = pty.openpty()
            self.addCleanup(os.close, master)
            wide(slave)
            result = self.start(program, env, slave)
            os.close(slave)
        elif stream == "file":
            with open(self.path("stderr.txt"), "w") as f:
                result = self.start(program, env, f)
        else:
            result = self.start(program, env, subprocess.PIPE)  # returns: the pipe was let go
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        pid = self.instance_pid(name)
        trigger()
        self.wait_for(lambda: not process_alive(pid), what=f"{name} to stop")

        # The error, and no ordinary line: SNDTOOLS_LOG is unset.
        log = self.log(name).splitlines()
        self.assertEqual(len(log), 1, log)
        prefix = f"{name}[{pid}]: stopped after an error: "
        self.assertIn(prefix, log[0])
        message = log[0].split(prefix, 1)[1]
        self.assertIn(named, message)

        expected = f"\n{name}: stopped after an error: {message}\n"
        if stream == "terminal":
            self.assertEqual(read_terminal(master).replace("\r\n", "\n"), expected)
        elif stream == "file":
            with open(self.path("stderr.txt")) as f:
                self.assertEqual(f.read(), expected)
        else:
            self.assertEqual(result.stderr, "")


class LostDevice(FailingDeviceCase):
    """A sound device that fails while the tool runs (the sound server restarted, a device
    pulled out) does not end the tool: it tells the operator once, opens the device again every
    second, and goes on once it works; /quit still ends it at once."""

    def test_a_lost_device_is_told_once_and_opened_again_until_it_is_back(self):
        for program, env in [(SNDINPUT, {"SNDINPUT_SOURCE": "default"}),
                             (SNDOUTPT, {"SNDOUTPT_SINK": "default"})]:
            name = os.path.basename(program)
            with self.subTest(tool=name):
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                wide(slave)
                copy = self.path("copy")
                os.symlink("/dev/full", copy)
                with open(self.path(".asoundrc"), "w") as f:
                    f.write(FAILING_DEVICE.replace("/dev/full", copy))
                result = self.start(program, env, slave)
                os.close(slave)
                self.assertEqual(result.returncode, 0, result.stderr)
                pid = self.instance_pid(name)
                lost = f"{name}: sound device default lost ("
                self.wait_for(lambda: lost[len(name) + 2:] in self.log(name),
                              what="the loss to be logged")
                time.sleep(2.5)  # two more attempts, each failing at its first period
                self.assertTrue(process_alive(pid))
                told = read_terminal(master).replace("\r\n", "\n")
                self.assertTrue(told.startswith("\n" + lost), told)
                self.assertTrue(told.endswith("): opening it again every second\n"), told)
                self.assertEqual(told.count("\n"), 2, "told more than once")

                # The device works again (what it copies to is a link, now to the null
                # device): it is taken up within a second or two.
                os.unlink(copy)
                os.symlink("/dev/null", copy)
                self.wait_for(lambda: "sound device default is back" in self.log(name),
                              timeout=5, what="the device to be back")
                self.assertTrue(process_alive(pid))
                began = time.monotonic()
                self.assertEqual(self.tool(program, "/quit").returncode, 0)
                self.assertLess(time.monotonic() - began, 1.0)
                os.unlink(copy)


class UnderTarvo(ToolCase):
    def test_a_tool_tells_the_operator_below_the_status_line(self):
        if not os.access(TARVO_BIN, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")
        # tarvo in its terminal with the real tools: the capture reads a file, the playback
        # device fails on its first period (and on every attempt to open it again).
        ws = Workspace(self)
        with open(ws.path(".asoundrc"), "w") as f:
            f.write(FAILING_DEVICE)
        source = ws.path("long.wav")
        write_wav(source, tones([1750], 5.0, amplitude=0.3), RATE)
        for name in TOOL_VARIABLES + ("ALSA_CONFIG_PATH",):
            ws.env.pop(name, None)
        ws.env.update(PATH=os.path.dirname(SNDINPUT) + os.pathsep + ws.env["PATH"],
                      HOME=ws.dir, SNDTOOLS_RUNDIR=self.run_dir,
                      SNDINPUT_SOURCE="file:" + source)
        run = TerminalRun(self, ws, ["/rx"])
        wide(run.slave)
        marker = "\r\nsndoutpt: sound device default lost ("
        run.wait_for(marker)
        self.wait_for(lambda: "\r\n" in run.output.split(marker, 1)[1], what="the line's end")
        before, after = run.output.split(marker, 1)
        self.assertIn(RECEIVE_LINE, before)
        self.assertTrue(after.split("\r\n")[0].endswith("): opening it again every second"))
        self.assertEqual(run.output.count("sndoutpt:"), 1)
        self.assertIn("sound device default lost (", self.log("sndoutpt"))
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)


def read_terminal(master):
    """All that has reached the terminal's master side, once its writers have ended."""
    data = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            piece = os.read(master, 4096)
        except OSError:  # no slave side open any more
            break
        if not piece:
            break
        data += piece
    return data.decode()


class LogLimit(ToolCase):
    def setUp(self):
        super().setUp()
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("out.wav")
        os.mkdir(self.run_dir, 0o700)
        self.log_file = os.path.join(self.run_dir, "sndoutpt.log")
        self.old_file = self.log_file + ".old"

    def test_a_log_past_its_limit_is_moved_aside_and_begun_anew(self):
        line = "an earlier run's line\n"
        near_limit = line * ((LOG_LIMIT - 40) // len(line))  # the first new line crosses it
        outside = self.path("outside.txt")
        # (what stands at the old log's name, the log's earlier content, what the old log
        # holds afterwards: None for a directory left as it was)
        cases = [
            ("nothing", near_limit, near_limit),
            ("an older old log", near_limit, near_limit),
            ("a symbolic link", near_limit, near_limit),
            ("a directory", near_limit, None),
            ("nothing, the log below its limit", line, ""),
        ]
        for what, earlier, old_after in cases:
            with self.subTest(what=what):
                for path in (self.log_file, self.old_file):
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.unlink(path)
                with open(outside, "w") as f:
                    f.write("not the log's\n")
                if what == "an older old log":
                    with open(self.old_file, "w") as f:
                        f.write("the oldest run\n")
                elif what == "a symbolic link":
                    os.symlink(outside, self.old_file)
                elif what == "a directory":
                    os.mkdir(self.old_file)
                with open(self.log_file, "w") as f:
                    f.write(earlier)

                self.start_output(4, 1450)
                self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)

                with open(self.log_file) as f:
                    log = f.read()
                if old_after == "":  # appended to
                    self.assertTrue(log.startswith(earlier))
                    self.assertFalse(os.path.lexists(self.old_file))
                    log = log[len(earlier):]
                else:
                    self.assertFalse(line in log, "the earlier lines are still in the log")
                    if old_after is None:
                        self.assertTrue(os.path.isdir(self.old_file))
                    else:
                        self.assertFalse(os.path.islink(self.old_file))
                        with open(self.old_file) as f:
                            self.assertEqual(f.read(), old_after)
                # The whole run, from its first line to its last, in the new log.
                entries = log.splitlines()
                self.assertIn("start: ", entries[0])
                self.assertIn("sink: sound file", entries[1])
                self.assertTrue(entries[-1].endswith("stopped"), entries)
                with open(outside) as f:
                    self.assertEqual(f.read(), "not the log's\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
