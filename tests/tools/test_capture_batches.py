"""sndinput on a sound device paced as a card would (ALSA's file plugin reading a pipe that the
test feeds one period at a time), with the real tarvo taking its files: once sndinput has
learnt tarvo's batches it publishes about one capture file a batch instead of one a period,
and tarvo's output is bit for bit what it makes of the same stream in files of any size (the
file plugin records what the device delivered; a file pass of the recording is the
reference)."""

import math
import os
import re
import struct
import subprocess
import threading
import time

from tarvokit import file_pass
from tarvokit.tool_tests import RATE, SNDINPUT, ToolCase
from tarvokit.wav import read_wav_ints, write_wav_ints

TARVO = os.environ.get("TARVO_BIN", "")

ASOUNDRC = """
pcm.!default {{
  type asym
  capture.pcm "sndtest_capture"
  playback.pcm "sndtest_null"
}}
pcm.sndtest_null {{ type null }}
pcm.sndtest_capture {{
  type file
  slave.pcm "sndtest_null"
  file "{record}"
  infile "{capture}"
  format "raw"
}}
"""

SECONDS = 6.0


class CaptureFilesFollowTarvosBatches(ToolCase):
    def setUp(self):
        super().setUp()
        if not os.access(TARVO, os.X_OK):
            self.skipTest("TARVO_BIN must name the built tarvo")
        self.env["PATH"] = os.path.dirname(SNDINPUT) + os.pathsep + self.env.get("PATH", "")
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)

    def tarvo_pass(self, directory, env, run):
        """tarvo /tx in directory with env until run() returns; then "q". Returns sndinput's
        log."""
        os.makedirs(os.path.join(directory, "audio"), exist_ok=True)
        os.makedirs(env["SNDTOOLS_RUNDIR"], 0o700, exist_ok=True)
        with open(os.path.join(directory, "tarvo.out"), "wb") as out:
            process = subprocess.Popen([TARVO, "/tx"], stdin=subprocess.PIPE, stdout=out,
                                       stderr=subprocess.STDOUT, cwd=directory, env=env)
        try:
            run(process)
            process.communicate(b"q", timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            for tool in ("sndinput", "sndoutpt"):
                subprocess.run([os.path.join(os.path.dirname(SNDINPUT), tool), "/quit"],
                               env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=30)
        with open(os.path.join(env["SNDTOOLS_RUNDIR"], "sndinput.log")) as f:
            return f.read()

    def test_one_file_a_batch_and_the_same_output(self):
        live = self.path("live")
        os.makedirs(live)
        capture, record = self.path("capture.pipe"), self.path("captured.raw")
        os.mkfifo(capture)
        with open(self.path(".asoundrc"), "w") as f:
            f.write(ASOUNDRC.format(capture=capture, record=record))
        env = dict(self.env, SNDTOOLS_RUNDIR=os.path.join(live, "run"),
                   SNDOUTPT_SINK="file:" + os.path.join(live, "out.wav"))
        stop = threading.Event()

        def feed():
            # A tone that sweeps the voice band, one period (20 ms) written at a time, as a
            # sound card delivers it: the device thread wakes once a period.
            per_write = RATE // 50
            with open(capture, "wb", buffering=0) as pipe:
                started = time.monotonic()
                k = 0
                while not stop.is_set():
                    block = struct.pack(f"<{per_write}h", *(
                        round(12000 * math.sin(2 * math.pi * (500 + 150 * ((k + i) / RATE))
                                               * (k + i) / RATE))
                        for i in range(per_write)))
                    try:
                        pipe.write(block)
                    except BrokenPipeError:
                        return
                    k += per_write
                    time.sleep(max(0.0, started + k / RATE - time.monotonic()))

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        self.addCleanup(feeder.join, 10)
        self.addCleanup(stop.set)

        def run(process):
            time.sleep(SECONDS)
            self.assertIsNone(process.poll(), "tarvo ended during the pass")

        started = time.monotonic()
        log = self.tarvo_pass(live, env, run)
        seconds = time.monotonic() - started
        stop.set()
        counts = re.findall(r"files published: (\d+), held to a batch: (\d+)", log)
        self.assertTrue(counts, log)
        published, held = map(int, counts[-1])
        # tarvo's first transmit pass takes 256 samples of the 2756.25 Hz stream a batch: about
        # 11 a second, against 50 files a second of one a period. The first batches, and the
        # rest of any batch whose held file went early or found tarvo late, go a period at a
        # time.
        self.assertGreater(held, 0.5 * published, log)
        self.assertLess(published / seconds, 25, log)

        # The reference: the recording of what the device delivered, as a file pass.
        with open(record, "rb") as f:
            raw = f.read()
        recorded = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
        self.assertGreater(len(recorded), RATE * SECONDS / 2)
        reference = self.path("reference")
        os.makedirs(reference)
        write_wav_ints(self.path("captured.wav"), recorded, RATE)
        ref_env = dict(self.env, SNDTOOLS_RUNDIR=os.path.join(reference, "run"),
                       SNDINPUT_SOURCE="file:" + self.path("captured.wav"),
                       SNDOUTPT_SINK="file:" + os.path.join(reference, "out.wav"))

        def drain(process):
            file_pass.wait(SNDINPUT, ref_env, os.path.join(reference, "audio"),
                           alive=lambda: process.poll() is None)

        self.tarvo_pass(reference, ref_env, drain)
        _, got = read_wav_ints(os.path.join(live, "out.wav"))
        _, want = read_wav_ints(os.path.join(reference, "out.wav"))
        self.assertGreater(len(got), RATE * SECONDS / 3)
        self.assertLessEqual(len(got), len(want))
        first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)
        self.assertIsNone(first, f"the outputs differ from sample {first} of {len(got)}")
