"""Faults met in the middle of a pass, with the real tarvo: the capture tool
killed, the exchange directory removed, the disk filling up, files tarvo may
not use, an input file too big to count, and SIGTERM or SIGHUP while files
flow; each ends as it should and leaves the terminal as it was found."""

import math
import os
import pwd
import random
import shlex
import shutil
import signal
import subprocess
import threading
import time
import unittest

from tarvokit.processes import process_alive
from tarvokit.tarvo_harness import (ANY_KEY, KEY_HELP, QUIT, RECEIVE_CAPTURE, RECEIVE_LINE, STANDIN,
                           PassTest, TerminalRun, Workspace)

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..",
                                                              "..", "build")
EXCHANGE_FILES = {"in.dat", "in.tmp", "out.dat", "out.tmp"}
NOT_TAKING = "sndoutpt is not taking files"

# Receive with the default settings, first pass.
HOP_IN, HOP_OUT, TAPS = 24, 72, 90
PI_FLOAT = 3.1415927410125732421875
WINDOW = [round(1024 * math.sin(((i + 0.5) * PI_FLOAT) / TAPS)) for i in range(TAPS)]


def receive_output(stream):
    """The engine's output over a stream, straight from its formula: output t
    sums the grains g covering it, each reading input g*hopIn + t - g*hopOut
    weighted by the window; the sum over 1024 truncated and clipped."""
    samples = [(int.from_bytes(stream[n:n + 2], "little", signed=True),
                int.from_bytes(stream[n + 2:n + 4], "little", signed=True))
               for n in range(0, len(stream) - 3, 4)]
    out = bytearray()
    t = 0
    while True:
        acc = [0, 0]
        g = max(0, (t - TAPS) // HOP_OUT + 1)
        while g * HOP_OUT <= t:
            n = g * HOP_IN + t - g * HOP_OUT
            if n >= len(samples):
                return bytes(out)
            for part in (0, 1):
                acc[part] += samples[n][part] * WINDOW[t - g * HOP_OUT]
            g += 1
        for value in acc:
            value = abs(value) // 1024 * (1 if value >= 0 else -1)  # toward zero
            out += max(-20000, min(20000, value)).to_bytes(2, "little", signed=True)
        t += 1


def drop(workspace, data, mode=None):
    """A capture file as the tools deliver one: written under the staging
    name, then renamed into place."""
    stage = workspace.path("audio/in.tmp")
    with open(stage, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(stage, mode)
    os.rename(stage, workspace.path("audio/in.dat"))


class Capture(threading.Thread):
    """Delivers a stream as capture files of random sizes (odd ones too),
    each as soon as the one before has been taken."""

    def __init__(self, workspace, stream, seed):
        super().__init__(daemon=True)
        self.workspace, self.stream, self.random = workspace, stream, random.Random(seed)
        self.delivered = 0
        self.stopped = threading.Event()

    def run(self):
        target = self.workspace.path("audio/in.dat")
        while self.delivered < len(self.stream) and not self.stopped.is_set():
            if os.path.exists(target):
                time.sleep(0.001)
                continue
            size = self.random.randint(1, 8192)
            drop(self.workspace, self.stream[self.delivered:self.delivered + size])
            self.delivered = min(len(self.stream), self.delivered + size)


class Playback(threading.Thread):
    """Takes each published output file after a random delay and keeps what
    it took."""

    def __init__(self, workspace, seed):
        super().__init__(daemon=True)
        self.workspace, self.random = workspace, random.Random(seed)
        self.taken = bytearray()
        self.files = 0
        self.stopped = threading.Event()

    def run(self):
        published = self.workspace.path("audio/out.dat")
        while not self.stopped.is_set():
            if not os.path.exists(published):
                time.sleep(0.001)
                continue
            time.sleep(self.random.uniform(0, 0.02))
            with open(published, "rb") as f:
                data = f.read()
            os.unlink(published)
            self.taken += data
            self.files += 1


class FaultTest(PassTest):
    def audio_files(self):
        # tarvo's lock file stays while it runs; it is no exchange file.
        return set(os.listdir(self.ws.path("audio"))) - {".tarvo.lock"}

    def test_capture_tool_killed_in_the_middle_of_a_pass(self):
        sndinput = os.path.join(BUILD_DIR, "sndinput")
        if not os.access(sndinput, os.X_OK):
            self.skipTest(f"no built sndinput at {sndinput}")
        if not shutil.which("sox"):
            self.skipTest("sox is not installed")
        ws = Workspace(self)
        # The real capture tool behind the logging stand-in; the playback
        # stand-in takes nothing, so all output piles up in the stage.
        with open(ws.path("bin/sndinput"), "a") as f:
            f.write(f'exec {shlex.quote(sndinput)} "$@"\n')
        source = ws.path("voice.wav")  # ten minutes: far more than a moment's reading
        subprocess.run(["sox", "-n", "-r", "11025", "-c", "1", "-b", "16", source, "synth", "600",
                        "sine", "1750", "vol", "0.3"], check=True)
        env = {"SNDINPUT_SOURCE": "file:" + source, "SNDTOOLS_RUNDIR": ws.path("run"),
               "SNDTOOLS_LOG": "1"}
        tool_env = dict(ws.env, **env)
        self.addCleanup(subprocess.run, [sndinput, "/quit"], env=tool_env, cwd=ws.dir,
                        stdin=subprocess.DEVNULL, capture_output=True)

        def capture_pid():
            try:
                with open(ws.path("run/sndinput.pid")) as f:
                    return int(f.read().strip() or 0)
            except FileNotFoundError:
                return 0

        run = self.start(env=env, workspace=ws)
        run.wait_for("\r ", count=3)  # the status line, then two byte counts
        killed = capture_pid()
        self.assertTrue(process_alive(killed))
        # The file source marks the end of its pass once its last file is taken: killed
        # before that, the tool was not through. (The stage alone cannot show it any more:
        # with no taker it keeps only the newest minute of output.)
        self.assertFalse(os.path.exists(ws.path("run/sndinput.through")),
                         "the tool was through before the kill")
        os.kill(killed, signal.SIGKILL)
        self.wait_until(lambda: not process_alive(killed), "the capture tool to end")

        # tarvo takes what was delivered and waits on, reporting nothing.
        self.wait_until(lambda: "in.dat" not in self.audio_files(), "the last file to be taken")
        time.sleep(0.5)
        self.assertIsNone(run.proc.poll())
        self.assertNotIn(ANY_KEY, run.output)
        staged = os.path.getsize(ws.path("audio/out.tmp"))
        whole_file_output = 600 * 11025 // 12 * 3 * 4
        self.assertLess(staged, whole_file_output * 0.9, "the tool was through before the kill")

        run.send("x")  # any other key: the same direction again
        calls = ws.wait_calls(4)
        self.assertEqual([(c.tool, c.args) for c in calls[2:4]],
                         [("sndinput", QUIT), ("sndoutpt", QUIT)])
        # The four exchange files, the dead tool's stage among them, are gone
        # before the one-second pause ends and the next pass starts.
        self.wait_until(lambda: not self.audio_files(), "the exchange files to be deleted",
                        timeout=0.9)
        self.assertEqual(len(ws.calls()), 4, "the next pass started without the pause")

        calls = ws.wait_calls(6)
        self.assertEqual((calls[4].tool, calls[4].args), ("sndinput", RECEIVE_CAPTURE))
        fresh = capture_pid()
        self.assertNotIn(fresh, (0, killed))
        self.assertTrue(process_alive(fresh))
        run.wait_for(RECEIVE_LINE, count=2)
        self.wait_until(lambda: run.output.split(RECEIVE_LINE)[2].count("\r ") >= 1,
                        "input in the next pass")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertFalse(process_alive(fresh), "the fresh tool was not stopped")
        self.assertEqual(run.settings(), run.settings_before)

    def test_exchange_directory_removed_during_a_pass(self):
        run = self.start()
        drop(self.ws, bytes(2048))
        run.wait_for("\r 2048 ")
        # Out of the way in one step, as tarvo may be writing into it; then gone. tarvo may
        # take its lock file out of the moved directory at the same time, so the removal
        # passes over entries that vanish under it.
        os.rename(self.ws.path("audio"), self.ws.path("gone"))
        shutil.rmtree(self.ws.path("gone"), ignore_errors=True)
        self.assert_error_stop(run, "Pfad nicht gefunden")

    def test_disk_filling_while_output_is_staged(self):
        # The output goes to a 64 KiB file system of its own, mounted in a
        # mount namespace that only tarvo sees; the input stays outside.
        if not shutil.which("unshare"):
            self.skipTest("unshare is not installed")
        ws = Workspace(self)
        small = ws.path("small")
        os.mkdir(small)
        mount = f"mount -t tmpfs -o size=64k tarvo-full {shlex.quote(small)}"
        namespace = None
        for flags in (["-m"], ["-Urm"]):
            probe = subprocess.run(["unshare", *flags, "sh", "-c", mount], capture_output=True)
            if probe.returncode == 0:
                namespace = flags
                break
        if namespace is None:
            self.skipTest("no mount namespace with a tmpfs may be made here: " +
                          probe.stderr.decode(errors="replace").strip())
        parent = ["unshare", *namespace, "sh", "-c", mount + ' && exec "$0" "$@"']
        run = self.start("/output=small/out.dat", parent=parent, workspace=ws)
        for _ in range(40):  # 320 KiB of input, three times that of output
            if run.proc.poll() is not None or ANY_KEY in run.output:
                break
            self.wait_until(lambda: "in.dat" not in self.audio_files() or ANY_KEY in run.output,
                            "the input file to be taken")
            drop(self.ws, os.urandom(8192))
        self.assertFalse(os.listdir(small), "the small file system was not tarvo's own")
        self.assert_error_stop(run, "Diskette/Festplatte voll")

    def test_files_an_unprivileged_user_may_not_use(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user")
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no user nobody")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is not installed")
        parent = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                  "--clear-groups"]

        def unreadable_input(ws):
            os.chown(ws.path("audio"), nobody.pw_uid, nobody.pw_gid)
            drop(ws, bytes(2048), mode=0o000)

        def input_in_a_directory_it_may_not_write(ws):
            drop(ws, bytes(2048), mode=0o666)  # read, then the delete fails

        def stage_in_a_directory_it_may_not_write(ws):
            os.mkdir(ws.path("out"))  # root's, 0755: the stage cannot be created
            os.chown(ws.path("audio"), nobody.pw_uid, nobody.pw_gid)
            drop(ws, bytes(2048), mode=0o666)

        # (tarvo's arguments, what the pass meets, the error stop)
        cases = [((), unreadable_input, "Zugriff nicht gestattet"),
                 ((), input_in_a_directory_it_may_not_write, "Pfad-/Datei-Zugriffsfehler"),
                 (("/output=out/out.dat",), stage_in_a_directory_it_may_not_write,
                  "Zugriff nicht gestattet")]
        for args, prepare, message in cases:
            with self.subTest(case=prepare.__name__):
                ws = Workspace(self)
                os.chmod(ws.dir, 0o755)
                with open(ws.log, "w"):
                    pass
                os.chmod(ws.log, 0o666)  # the stand-ins log as nobody
                run = self.start(*args, parent=parent, workspace=ws)
                prepare(ws)
                self.assert_error_stop(run, message)

    def test_input_file_of_32768_bytes(self):
        run = self.start()
        drop(self.ws, bytes(32768))
        self.assert_error_stop(run, "Überlauf")

    def test_sigterm_and_sighup_while_files_flow(self):
        for sig, seed in ((signal.SIGTERM, 1), (signal.SIGHUP, 2)):
            with self.subTest(signal=sig.name):
                run = self.start()
                stream = random.Random(seed).randbytes(160_000)
                capture, playback = Capture(self.ws, stream, seed), Playback(self.ws, seed)
                capture.start()
                playback.start()
                self.wait_until(lambda: capture.delivered >= len(stream) // 4 and playback.files,
                                "files to flow")
                run.proc.send_signal(sig)
                status = run.wait_exit()
                capture.stopped.set()
                playback.stopped.set()
                capture.join()
                playback.join()
                self.assertEqual(status, 128 + sig)
                self.assertEqual(run.settings(), run.settings_before)
                self.assertLess(capture.delivered, len(stream), "the pass was over before")

                # Only exchange files are left, and what the playback took,
                # the published file and the stage join into whole samples
                # that begin the engine's output.
                left = self.audio_files()
                self.assertLessEqual(left, EXCHANGE_FILES)
                produced = bytes(playback.taken)
                for name in ("out.dat", "out.tmp"):
                    if name in left:
                        with open(self.ws.path("audio", name), "rb") as f:
                            piece = f.read()
                        self.assertEqual(len(piece) % 4, 0, f"{name} holds a partial sample")
                        produced += piece
                self.assertGreater(len(produced), 0)
                expected = receive_output(stream[:capture.delivered])
                self.assertLessEqual(len(produced), len(expected))
                self.assertEqual(produced, expected[:len(produced)], "the output is not the "
                                 "engine's, or a piece of it is missing or doubled")

    def test_stage_with_no_taker_stays_within_a_minute(self):
        # The stand-in playback tool takes nothing: the first file waits, and
        # more than a minute of output (receive: 165375 samples) piles up.
        run = self.start()
        stream = random.Random(3).randbytes(240_000)  # 60000 samples in, 180000 out
        capture = Capture(self.ws, stream, 3)
        capture.start()
        self.wait_until(lambda: capture.delivered >= len(stream)
                        and "in.dat" not in self.audio_files(), "the stream to be taken",
                        timeout=60)
        capture.join()
        time.sleep(0.2)
        self.assertIsNone(run.proc.poll())
        self.assertEqual(run.output.count(NOT_TAKING), 1, "the stall is told once")
        with open(self.ws.path("audio/out.dat"), "rb") as f:
            published = f.read()
        with open(self.ws.path("audio/out.tmp"), "rb") as f:
            staged = f.read()
        self.assertLessEqual(len(staged), 661_500)
        self.assertEqual(len(staged) % 4, 0, "the stage holds a partial sample")
        # The stage is the engine's newest output, whole samples from where
        # the oldest were cut.
        expected = receive_output(stream)
        self.assertEqual(published, expected[:len(published)])
        start = expected.find(staged, len(published))
        self.assertGreater(start, len(published), "the stage is not a stretch of the output")
        self.assertEqual(start % 4, 0)
        self.assertGreater(start + len(staged), len(expected) - 65 * 4 - 4 * 3 * 90)
        self.assertLessEqual(self.audio_files(), EXCHANGE_FILES)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.settings(), run.settings_before)


if __name__ == "__main__":
    unittest.main()
