"""The sound device path through the real ALSA code without sound hardware: a temporary HOME
whose .asoundrc maps the default device to ALSA's file plugin over its null device, capturing
from one pipe and playing into another. The test paces both pipes as a sound card would, and
feeds the playback faster than its device plays, which the queue cuts back and logs."""

import fcntl
import math
import os
import re
import struct
import termios
import threading
import time

from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, baseband_tone, decode, encode,
                      phase_step_errors, publish_files, real_tone_frequency, tone_frequency)

ASOUNDRC = """
pcm.!default {{
  type asym
  capture.pcm "sndtest_capture"
  playback.pcm "sndtest_playback"
}}
pcm.sndtest_null {{ type null }}
pcm.sndtest_capture {{
  type file
  slave.pcm "sndtest_null"
  file "/dev/null"
  infile "{capture}"
  format "raw"
}}
pcm.sndtest_playback {{
  type file
  slave.pcm "sndtest_null"
  file "{playback}"
  format "raw"
}}
"""


class DeviceThroughAlsa(ToolCase):
    def setUp(self):
        super().setUp()
        self.capture_pipe = self.path("capture.pipe")
        self.playback_pipe = self.path("playback.pipe")
        os.mkfifo(self.capture_pipe)
        os.mkfifo(self.playback_pipe)
        with open(self.path(".asoundrc"), "w") as f:
            f.write(ASOUNDRC.format(capture=self.capture_pipe, playback=self.playback_pipe))
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)
        self.stop = threading.Event()

    def in_thread(self, target):
        thread = threading.Thread(target=target, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 10)
        self.addCleanup(self.stop.set)
        return thread

    def drain_playback(self, speed, take=lambda piece: None):
        """Empties the playback pipe as a sound card takes one period after the other: in
        pieces at speed times the real rate until the tool closes the device (the tool runs
        ahead until the pipe is full), each piece handed to take. Returns the thread and the
        bytes waiting in the pipe before each read."""
        backlog = []

        def drain():
            with open(self.playback_pipe, "rb", buffering=0) as pipe:
                while True:
                    backlog.append(struct.unpack("i", fcntl.ioctl(pipe, termios.FIONREAD,
                                                                  b"\0" * 4))[0])
                    piece = pipe.read(2048)
                    if not piece:
                        return
                    take(piece)
                    time.sleep(len(piece) / 2 / RATE / speed)

        return self.in_thread(drain), backlog

    def test_devices_are_listed(self):
        for program in (SNDINPUT, SNDOUTPT):
            result = self.tool(program, "--list-devices")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("default", result.stdout.split())

    def test_capture_from_the_default_device(self):
        dec, fc, offset = 4, 1450, 400
        period = threading.Event()
        frames = []

        def feed():
            # The file plugin fills what a short read of the pipe leaves with the null device's
            # silence, so the pipe is fed in whole periods, each written at once, at about twice
            # the real rate: one tone, then silence until the test ends.
            with open(self.capture_pipe, "wb", buffering=0) as pipe:
                period.wait(10)
                per_write = max(1, 4096 // (2 * frames[0])) * frames[0]
                k = 0
                while not self.stop.is_set():
                    level = 0.5 if k < 2 * RATE else 0.0
                    block = struct.pack(f"<{per_write}h", *(
                        round(32767 * level * math.cos(2 * math.pi * (fc + offset) * (k + i) / RATE))
                        for i in range(per_write)))
                    k += per_write
                    try:
                        pipe.write(block)
                    except BrokenPipeError:
                        return
                    time.sleep(0.5 * per_write / RATE)

        self.in_thread(feed)
        self.start_input(dec, fc, maxsize=30720)  # room for 2.8 s of the stream at dec 4
        frames.append(int(re.search(r"period (\d+) frames", self.log("sndinput")).group(1)))
        period.set()
        stream_rate = RATE / dec
        in_dat = os.path.join(self.audio, "in.dat")
        joined = bytearray()
        deadline = time.monotonic() + 20
        while len(joined) < 4 * int(2.5 * stream_rate):
            self.assertLess(time.monotonic(), deadline, "capture too slow")
            try:
                with open(in_dat, "rb") as f:
                    joined += f.read()
                os.unlink(in_dat)
            except FileNotFoundError:
                time.sleep(0.005)
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        self.assertIn("samples dropped (files not taken in time): 0, device overruns: 0",
                      self.log("sndinput"))
        samples = decode(bytes(joined))
        steady = samples[int(0.1 * stream_rate):int(1.9 * stream_rate)]
        self.assertAlmostEqual(tone_frequency(steady, stream_rate), offset, delta=1.0)
        self.assertEqual(phase_step_errors(steady, offset, stream_rate), [])

    def test_playback_on_the_default_device(self):
        dec, fc, offset = 12, 1750, -200
        played = []
        loud = []  # indices of played values above a tenth of full scale

        def take(piece):
            for v in struct.unpack(f"<{len(piece) // 2}h", piece[:len(piece) // 2 * 2]):
                if abs(v) > 3277:
                    loud.append(len(played))
                played.append(v / 32768)

        reader, backlog = self.drain_playback(4, take)
        self.start_output(dec, fc)
        # Until the pipe is backed up the device thread runs ahead at full speed; from then on
        # it is paced like a sound card.
        self.wait_for(lambda: backlog and backlog[-1] > 32768, what="the pipe to fill")
        stream_rate = RATE / dec
        count = int(2 * stream_rate)
        data = encode(baseband_tone(offset, count, stream_rate))
        publish_files(os.path.join(self.audio, "out.dat"), data,
                      [4 * 256] * (count // 256) + [4 * (count % 256)])
        # The queue plays out; then the device plays silence again.
        self.wait_for(lambda: loud and len(played) - loud[-1] > RATE // 4, what="the tone's end")
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        reader.join(10)
        self.assertFalse(reader.is_alive())
        # Silence before and after; the tone's length is the stream's, interpolated.
        self.assertGreater(loud[0], 0)
        self.assertAlmostEqual(loud[-1] - loud[0], count * dec, delta=0.02 * count * dec)
        tone = played[loud[0]:loud[-1]]
        steady = tone[len(tone) // 10:len(tone) * 9 // 10]
        self.assertAlmostEqual(real_tone_frequency(steady, fc + offset), fc + offset, delta=1.0)
        self.assertIn("sink: default: 11025 Hz", self.log("sndoutpt"))


    def test_playback_fed_faster_than_its_device_takes_every_file_and_drops_the_oldest(self):
        dec = 12
        stream_rate = RATE / dec
        reader, backlog = self.drain_playback(1)
        self.start_output(dec, 1750)
        self.assertRegex(self.log("sndoutpt"), r"queue: plays a stream 40 ms after its first file"
                         r" .*\(2 periods of \d+ frames.*; cut back to that past 7\d ms, at most"
                         r" 30 s; clock skew corrected within \+-500 ppm")
        self.wait_for(lambda: backlog and backlog[-1] > 32768, what="the pipe to fill")
        # Twice the real rate for three seconds: a tenth of a second every twentieth.
        piece = encode(baseband_tone(-200, int(stream_rate / 10), stream_rate))
        out_dat = os.path.join(self.audio, "out.dat")
        longest = 0.0
        started = time.monotonic()
        for k in range(60):
            time.sleep(max(0.0, started + k * 0.05 - time.monotonic()))
            before = time.monotonic()
            publish_files(out_dat, piece, [len(piece)])  # returns once it is taken
            longest = max(longest, time.monotonic() - before)
        self.assertLess(longest, 0.05, "every file is taken as it comes")
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        reader.join(10)
        counts = re.findall(r"files taken: (\d+), oldest audio dropped: (\d+) samples \((\d+) ms\)"
                            r" in (\d+) cuts?", self.log("sndoutpt"))
        taken, dropped, dropped_ms, cuts = map(int, counts[-1])
        self.assertEqual(taken, 60)
        # Of the 6 s, 3 s were more than the device played. The queue is cut at the end of each
        # second whose files all found more than 140 ms ahead of them, down to 40 ms: once a
        # second past the first, while the files came.
        self.assertAlmostEqual(dropped_ms, 1000 * dropped / stream_rate, delta=1)
        self.assertGreater(dropped_ms, 800)
        self.assertLess(dropped_ms, 2500)
        self.assertIn(cuts, (1, 2))

if __name__ == "__main__":
    import unittest
    unittest.main()
