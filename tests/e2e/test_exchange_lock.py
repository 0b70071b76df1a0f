"""The exchange lock is a lock file only its owner can open: another user who can read the
exchange directory cannot keep tarvo out, a lock file left behind by a tarvo that ended keeps
nobody out, a link under its name is never followed, and the holder of a lock taken is named
with its escape sequences made harmless."""

import os
import shutil
import subprocess
import sys
import unittest

from tarvokit.tarvo_harness import KEY_HELP, PassTest, TerminalRun, Workspace

LOCK = ".tarvo.lock"
OTHER_USER = 65534  # nobody on Debian; any id but ours will do
SETPRIV = shutil.which("setpriv")

# Holds an flock on the exchange directory itself and, where it can open it, on its lock file,
# under the program name it is given; says "ready" and holds until its input ends.
HOLDER = r"""
import ctypes, fcntl, os, sys
ctypes.CDLL(None).prctl(15, sys.argv[2].encode(), 0, 0, 0)  # PR_SET_NAME
held = [os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)]
try:
    held.append(os.open(os.path.join(sys.argv[1], ".tarvo.lock"), os.O_RDWR | os.O_CREAT, 0o600))
except OSError as error:
    print("no lock file:", error.strerror, flush=True)
for fd in held:
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("ready", flush=True)
sys.stdin.read()
"""


class ExchangeLock(PassTest):
    def holder(self, name, as_user=None):
        command = [sys.executable, "-c", HOLDER, self.ws.path("audio"), name]
        if as_user is not None:
            command = [SETPRIV, f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups",
                       *command]
        holder = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.stdin.close)
        lines = []
        while not lines or lines[-1] != "ready":
            line = holder.stdout.readline()
            self.assertTrue(line, "the holder ended: " + " / ".join(lines))
            lines.append(line.strip())
        return holder, lines

    def tarvo(self):
        run = TerminalRun(self, self.ws, ())
        self.addCleanup(lambda: run.proc.poll() is None and run.proc.kill())
        return run

    def runs_and_quits(self, run):
        run.wait_for(KEY_HELP)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0, run.output)

    def test_another_user_cannot_keep_tarvo_out(self):
        if os.geteuid() != 0 or SETPRIV is None:
            self.skipTest("running as another user needs root and setpriv")
        self.ws = Workspace(self)
        os.chmod(self.ws.dir, 0o755)
        os.chmod(self.ws.path("audio"), 0o755)
        # Our own lock file, as a tarvo that ended leaves none; the other user may read the
        # directory but not open the file.
        os.close(os.open(self.ws.path("audio", LOCK), os.O_CREAT | os.O_WRONLY, 0o600))
        _, lines = self.holder("python3", as_user=OTHER_USER)
        self.assertIn("no lock file: Permission denied", lines)
        self.runs_and_quits(self.tarvo())

    def test_the_lock_file_left_behind_or_planted(self):
        # (what is under the lock file's name before tarvo starts)
        def stale(ws):
            os.close(os.open(ws.path("audio", LOCK), os.O_CREAT | os.O_WRONLY, 0o644))

        def link(ws):
            os.symlink(ws.path("target"), ws.path("audio", LOCK))

        for name, plant in [("left by a tarvo that ended", stale), ("a symbolic link", link)]:
            with self.subTest(name):
                self.ws = Workspace(self)
                plant(self.ws)
                run = self.tarvo()
                run.wait_for(KEY_HELP)
                info = os.lstat(self.ws.path("audio", LOCK))
                self.assertEqual(oct(info.st_mode & 0o170777), oct(0o100600))
                self.assertFalse(os.path.lexists(self.ws.path("target")), "the link was followed")
                run.send("q")
                self.assertEqual(run.wait_exit(), 0, run.output)
                self.assertFalse(os.path.lexists(self.ws.path("audio", LOCK)),
                                 "tarvo left its lock file")

    def test_the_holder_is_named_escaped(self):
        self.ws = Workspace(self)
        holder, _ = self.holder("\x1b]0;x\x07\x1b[2J")
        run = self.tarvo()
        self.assertEqual(run.wait_exit(timeout=5), 1, run.output)
        self.assertIn("The exchange directory audio is in use by \\x1b]0;x\\x07\\x1b[2J, "
                      f"process {holder.pid}: one tarvo per directory.", run.output)
        self.assertNotIn("\x1b]0;x", run.output)
        # The holder's lock file is not tarvo's to remove.
        self.assertTrue(os.path.exists(self.ws.path("audio", LOCK)))


if __name__ == "__main__":
    unittest.main()
