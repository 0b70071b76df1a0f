"""The tools' run directory serves one station: a second tarvo with exchange files of its own
is refused tools while the first's run, and leaves them running; the playback tool follows an
exchange directory replaced under it; a run directory is created only under a parent that
exists."""

import os
import shutil
import subprocess
import time

from tarvokit.processes import process_alive
from tarvokit.wav import read_wav, write_wav
from tarvokit.tool_tests import RATE, SNDINPUT, SNDOUTPT, ToolCase, tones

TARVO = os.environ.get("TARVO_BIN", "")
OUTPUT_ARGS = ("/dec=4", "/fc=1450", "/chunk=512", "/fn=audio/out.dat")


class Stations(ToolCase):
    def tarvo(self, *args):
        env = dict(self.env, PATH=os.path.dirname(SNDINPUT) + os.pathsep +
                   self.env.get("PATH", ""))
        run = subprocess.Popen([TARVO, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, cwd=self.dir, env=env)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        return run

    def test_a_second_station_is_refused_and_the_first_keeps_its_tools(self):
        if not os.access(TARVO, os.X_OK):
            self.skipTest("tarvo is not built: TARVO_BIN names no program")
        source = self.path("voice.wav")
        write_wav(source, tones([1750], 1.0, amplitude=0.3), RATE)
        self.env.update(SNDINPUT_SOURCE="file:" + source,
                        SNDOUTPT_SINK="file:" + self.path("out.wav"))
        first = self.tarvo("/rx")
        self.wait_for_file_pass(first)
        tools = {name: self.instance_pid(name) for name in ("sndinput", "sndoutpt")}

        os.mkdir(self.path("other"))
        second = self.tarvo("/input=other/in.dat", "/output=other/out.dat")
        output, _ = second.communicate(b"q", timeout=20)
        self.assertEqual(second.returncode, 0, output)
        for name in tools:
            self.assertIn(f"{name}: the running {name} serves the station in "
                          f"{os.path.realpath(self.audio)} (tarvo, process {first.pid}): one "
                          "station per run directory".encode(), output)
        # The first station's tools run on, untouched by the second's starts and stops.
        self.assertEqual({name: self.instance_pid(name) for name in tools}, tools)
        for name, pid in tools.items():
            self.assertTrue(process_alive(pid), f"the first station's {name} was stopped")

        # And the first station works on: its next pass, in the other direction, runs through.
        first.stdin.write(b"\r")
        first.stdin.flush()
        self.wait_for(lambda: self.instance_pid("sndinput") not in (0, tools["sndinput"]),
                      what="the first station's next pass")
        self.wait_for_file_pass(first)
        output, _ = first.communicate(b"q", timeout=20)
        self.assertEqual(first.returncode, 0, output)
        self.assertIn(b"TRANSMITTING", output)

    def test_the_playback_tool_follows_a_replaced_exchange_directory(self):
        # (how the directory goes, how long until the new one is made)
        cases = [("moved away", lambda: os.rename(self.audio, self.audio + ".old"), 0),
                 ("deleted", lambda: os.rmdir(self.audio), 0.3)]
        for name, remove, pause in cases:
            with self.subTest(name):
                sink = self.path(f"{name}.wav")
                self.start_output(4, 1450, SNDOUTPT_SINK="file:" + sink)
                self.publish(bytes(2048))
                self.wait_for(lambda: not os.path.exists(self.path("audio", "out.dat")),
                              what="the first file to be taken")
                remove()
                time.sleep(pause)
                os.mkdir(self.audio)
                self.publish(bytes(4096))
                self.wait_for(lambda: not os.path.exists(self.path("audio", "out.dat")),
                              timeout=5, what="the file in the new directory to be taken")
                self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
                _, values = read_wav(sink)
                self.assertEqual(len(values), (2048 + 4096) // 4 * 4)
                log = self.log("sndoutpt")
                self.assertIn("the directory audio was replaced: files are taken from the new one",
                              log)
                shutil.rmtree(self.audio + ".old", ignore_errors=True)

    def publish(self, data):
        stage = self.path("audio", "out.tmp")
        with open(stage, "wb") as f:
            f.write(data)
        os.rename(stage, self.path("audio", "out.dat"))

    def test_the_run_directory_is_made_only_under_a_parent_that_exists(self):
        self.env["SNDOUTPT_SINK"] = "file:" + self.path("out.wav")
        # (SNDTOOLS_RUNDIR, refused for the missing parent named or None: made, mode 0700)
        cases = [(self.path("missing", "x", "y"), self.path("missing", "x")),
                 (self.path("run-new"), None)]
        for run_dir, missing in cases:
            with self.subTest(run_dir=run_dir):
                result = self.tool(SNDOUTPT, *OUTPUT_ARGS, SNDTOOLS_RUNDIR=run_dir)
                if missing is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(os.stat(run_dir).st_mode & 0o777, 0o700)
                    self.tool(SNDOUTPT, "/quit", SNDTOOLS_RUNDIR=run_dir)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr,
                                     f"sndoutpt: cannot create the run directory {run_dir}: "
                                     f"its parent {missing} does not exist\n")
                    self.assertFalse(os.path.exists(self.path("missing")))


if __name__ == "__main__":
    import unittest
    unittest.main()
