"""Safe tool control with the real tools: /quit signals only a live instance of the same program
named by the user's own locked pid file; a run directory that is not private and the user's own
is refused; files in it are never opened through a symbolic link; file names holding shell
characters reach the tools as one argument each and make nothing else happen."""

import os
import shutil
import subprocess
import sys
import time

from tarvokit.processes import process_alive
from tarvokit.wav import read_wav, write_wav
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, tones)

TARVO = os.environ.get("TARVO_BIN", "")
OUTPUT_ARGS = ("/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat")
OTHER_USER = 65534  # nobody on Debian; any id but ours will do


class SafeControl(ToolCase):
    def setUp(self):
        super().setUp()
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("out.wav")
        os.mkdir(self.run_dir, 0o700)
        self.pid_file = os.path.join(self.run_dir, "sndoutpt.pid")

    def process(self, *command):
        """A process the test owns, ended afterwards."""
        child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True)
        self.addCleanup(child.communicate)
        self.addCleanup(child.kill)
        return child

    def lock_holder(self, pid_text):
        """Another program that holds the pid file's lock, as an instance would, and writes
        pid_text into it."""
        holder = self.process(sys.executable, "-c", f"""
import fcntl, os, sys
f = os.fdopen(os.open({self.pid_file!r}, os.O_RDWR | os.O_CREAT, 0o600), "w")
fcntl.flock(f, fcntl.LOCK_EX)
f.write(sys.argv[1] if sys.argv[1] != "self" else str(os.getpid())); f.flush()
print("ready", flush=True)
sys.stdin.read()
""", pid_text)
        self.assertEqual(holder.stdout.readline().strip(), "ready")
        return holder

    def write_pid_file(self, pid, path=None):
        with open(path or self.pid_file, "w") as f:
            f.write(f"{pid}\n")

    def quit_harms_nothing(self, *alive):
        result = self.tool(SNDOUTPT, "/quit")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        for pid in alive:
            self.assertTrue(process_alive(pid), f"process {pid} was signalled")

    def test_quit_passes_over_pid_files_it_cannot_trust(self):
        victim = self.process("sleep", "60")
        gone = subprocess.Popen(["true"])
        gone.wait()
        target = self.path("target.pid")

        def planted():
            self.write_pid_file(victim.pid)
            return [victim.pid]

        def locked_by_another_program_naming_itself():
            return [self.lock_holder("self").pid]

        def locked_by_another_program_naming_a_third():
            return [self.lock_holder(str(victim.pid)).pid, victim.pid]

        def stale():
            return [self.lock_holder(str(gone.pid)).pid]

        def symbolic_link():
            self.write_pid_file(victim.pid, target)
            os.symlink(target, self.pid_file)
            return [victim.pid]

        cases = [planted, locked_by_another_program_naming_itself,
                 locked_by_another_program_naming_a_third, stale, symbolic_link]
        for case in cases:
            with self.subTest(case=case.__name__):
                alive = case()
                self.quit_harms_nothing(*alive)
                if os.path.islink(self.pid_file):
                    with open(target) as f:
                        self.assertEqual(f.read(), f"{victim.pid}\n", "the link's target changed")
                os.unlink(self.pid_file)
        # A start takes over from a pid file nobody holds, and /quit then stops the tool.
        self.write_pid_file(victim.pid)
        self.assertEqual(self.tool(SNDOUTPT, *OUTPUT_ARGS).returncode, 0)
        tool_pid = self.instance_pid("sndoutpt")
        self.assertNotEqual(tool_pid, victim.pid)
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertFalse(process_alive(tool_pid))
        self.assertTrue(process_alive(victim.pid))

    def test_quit_passes_over_a_real_instance_whose_pid_file_is_another_users(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give a file to another user")
        self.assertEqual(self.tool(SNDOUTPT, *OUTPUT_ARGS).returncode, 0)
        pid = self.instance_pid("sndoutpt")
        os.chown(self.pid_file, OTHER_USER, -1)
        self.addCleanup(self.tool, SNDOUTPT, "/quit")
        self.addCleanup(os.chown, self.pid_file, 0, -1)
        self.quit_harms_nothing(pid)

    def test_quit_stops_an_instance_whose_program_was_replaced_on_disk(self):
        # As after a rebuild or an upgrade while the tool runs: the instance runs the old file.
        os.mkdir(self.path("bin"))
        program = self.path("bin", "sndoutpt")
        shutil.copy(SNDOUTPT, program)
        self.assertEqual(self.tool(program, *OUTPUT_ARGS).returncode, 0)
        pid = self.instance_pid("sndoutpt")
        shutil.copy(SNDOUTPT, program + ".new")
        os.replace(program + ".new", program)
        self.assertTrue(os.readlink(f"/proc/{pid}/exe").endswith(" (deleted)"))
        self.assertEqual(self.tool(program, "/quit").returncode, 0)
        self.assertFalse(process_alive(pid))
        # A copy elsewhere is another program: it leaves the instance alone.
        self.assertEqual(self.tool(program, *OUTPUT_ARGS).returncode, 0)
        pid = self.instance_pid("sndoutpt")
        self.quit_harms_nothing(pid)
        self.assertEqual(self.tool(program, "/quit").returncode, 0)
        self.assertFalse(process_alive(pid))

    def test_unsafe_run_directories_are_refused(self):
        private = self.path("private")
        os.mkdir(private, 0o700)
        private_please = "; it must have mode 0700"
        cases = [("open", 0o755, "is open to group or others (mode 0755)" + private_please),
                 ("group", 0o770, "is open to group or others (mode 0770)" + private_please),
                 ("link", None, "is a symbolic link"),
                 ("file", None, "is not a directory")]
        if os.geteuid() == 0:
            cases.append(("theirs", 0o700, f"belongs to user {OTHER_USER}, not to you"))
        for name, mode, reason in cases:
            path = self.path(name)
            if name == "link":
                os.symlink(private, path)
            elif name == "file":
                open(path, "w").close()
            else:
                os.mkdir(path)
                os.chmod(path, mode)
                if name == "theirs":
                    os.chown(path, OTHER_USER, OTHER_USER)
            for program, args in [(SNDOUTPT, OUTPUT_ARGS), (SNDOUTPT, ("/quit",)),
                                  (SNDINPUT, ("/quit",))]:
                with self.subTest(directory=name, args=args):
                    result = self.tool(program, *args, SNDTOOLS_RUNDIR=path)
                    expected = f"{os.path.basename(program)}: run directory {path} {reason}\n"
                    self.assertEqual((result.returncode, result.stderr), (1, expected))
            if mode is not None:
                self.assertEqual(os.stat(path).st_mode & 0o777, mode, "its mode was changed")
                self.assertEqual(os.listdir(path), [])
        self.assertEqual(os.listdir(private), [], "nothing was made through the link")

    def test_files_planted_as_symbolic_links_are_replaced_not_followed(self):
        targets = {}
        for name in ("sndoutpt.pid", "sndoutpt.log"):
            targets[name] = self.path("precious-" + name)
            with open(targets[name], "w") as f:
                f.write("precious\n")
            os.symlink(targets[name], os.path.join(self.run_dir, name))
        self.assertEqual(self.tool(SNDOUTPT, *OUTPUT_ARGS).returncode, 0)
        for name, target in targets.items():
            with open(target) as f:
                self.assertEqual(f.read(), "precious\n", f"written through {name}")
            path = os.path.join(self.run_dir, name)
            self.assertFalse(os.path.islink(path))
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertIn("start: ", self.log("sndoutpt"))
        pid = self.instance_pid("sndoutpt")
        self.assertTrue(process_alive(pid))
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertFalse(process_alive(pid))


class ShellCharacters(ToolCase):
    """tarvo with both real tools on file names a shell would act on."""

    INPUT = "in$(touch${IFS}pwned2).dat"
    OUTPUT = "x;touch${IFS}pwned"

    def setUp(self):
        super().setUp()
        if not os.access(TARVO, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")

    def cmdline(self, tool):
        with open(f"/proc/{self.instance_pid(tool)}/cmdline", "rb") as f:
            return f.read().decode().split("\0")[:-1]

    def test_names_reach_the_tools_whole_and_run_nothing(self):
        source, sink = self.path("voice.wav"), self.path("narrow.wav")
        write_wav(source, tones([700, 1500], 1.0, amplitude=0.3), RATE)
        env = dict(self.env, SNDINPUT_SOURCE="file:" + source, SNDOUTPT_SINK="file:" + sink,
                   PATH=os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", ""))
        tarvo = subprocess.Popen([TARVO, "/tx", "/input=" + self.INPUT, "/output=" + self.OUTPUT],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, cwd=self.dir, env=env)
        self.addCleanup(lambda: tarvo.poll() is None and tarvo.kill())
        self.wait_for_source_through()
        self.assertEqual(self.cmdline("sndinput"), [
            "sndinput", "/dec=4", "/fc=1450", "/chunk=512", "/maxsize=8192", "/of=" + self.INPUT])
        self.assertEqual(self.cmdline("sndoutpt"), [
            "sndoutpt", "/dec=12", "/fc=1750", "/chunk=512", "/fn=" + self.OUTPUT])
        self.wait_for(lambda: os.path.exists(sink) and os.path.getsize(sink) > 10000,
                      what="the output to arrive")
        time.sleep(0.5)
        output, _ = tarvo.communicate(b"q", timeout=30)
        self.assertEqual(tarvo.returncode, 0, output)
        _, values = read_wav(sink)
        self.assertGreater(max(abs(v) for v in values), 0.05, "the stream went through")
        made = [os.path.join(root, name) for root, _, names in os.walk(self.dir)
                for name in names if name.startswith("pwned")]
        self.assertEqual(made, [])
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["audio", "narrow.wav", "run", "voice.wav"], "exchange files were left")


if __name__ == "__main__":
    import unittest
    unittest.main()
