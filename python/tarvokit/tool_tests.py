"""Shared pieces of the sound tool tests (tests/tools, tests/ptt, tests/live): a temporary
directory to run the tools in, test signals, sample streams as the exchange carries them, and
measurements of tones and bands. Sound files are tarvokit.wav's, processes tarvokit.processes'."""

import cmath
import math
import os
import random
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from tarvokit import file_pass

SNDINPUT = os.environ.get("SNDINPUT_BIN", "")
SNDOUTPT = os.environ.get("SNDOUTPT_BIN", "")
RATE = 11025

# Every environment variable the tools read; each test sets the ones it wants.
TOOL_VARIABLES = ("SNDINPUT_SOURCE", "SNDOUTPT_SINK", "SNDTOOLS_RADIO_DEVICE",
                  "SNDTOOLS_VOICE_DEVICE", "SNDTOOLS_RATE", "SNDTOOLS_RUNDIR", "SNDTOOLS_LOG",
                  "SNDTOOLS_PTT", "SNDTOOLS_PTT_LEAD", "SNDTOOLS_SIDE", "XDG_RUNTIME_DIR")

# The default device through ALSA's file plugin, which copies every period it captures or plays
# to a file: to /dev/full, so that the first period fails as a device that has gone would.
FAILING_DEVICE = """
pcm.!default {
  type asym
  capture.pcm "sndtest_failing"
  playback.pcm "sndtest_failing"
}
pcm.sndtest_null { type null }
pcm.sndtest_failing {
  type file
  slave.pcm "sndtest_null"
  file "/dev/full"
  format "raw"
}
"""


# The default ALSA device writing what it plays, raw, into a file (a pipe, for the tests).
PIPE_ASOUNDRC = """
pcm.!default {{
  type file
  slave.pcm "ptt_null"
  file "{playback}"
  format "raw"
}}
pcm.ptt_null {{ type null }}
"""


class ToolCase(unittest.TestCase):
    """A test with its own directory: audio/ for the exchange, run/ for pid and log files.
    Whatever tool instance a test leaves behind is stopped afterwards."""

    def setUp(self):
        if not (os.access(SNDINPUT, os.X_OK) and os.access(SNDOUTPT, os.X_OK)):
            self.skipTest("SNDINPUT_BIN and SNDOUTPT_BIN must name the built tools")
        self.dir = tempfile.mkdtemp(prefix="sndtools-")
        self.audio = os.path.join(self.dir, "audio")
        self.run_dir = os.path.join(self.dir, "run")
        os.mkdir(self.audio)
        self.env = {k: v for k, v in os.environ.items() if k not in TOOL_VARIABLES}
        self.env.update(SNDTOOLS_RUNDIR=self.run_dir, SNDTOOLS_LOG="1")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(self.tool, SNDOUTPT, "/quit")
        self.addCleanup(self.tool, SNDINPUT, "/quit")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def tool(self, program, *args, **env):
        """Runs a tool as tarvo does: no shell, standard input from /dev/null."""
        full_env = dict(self.env, **env)
        return subprocess.run([program, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, env=full_env, cwd=self.dir, timeout=30)

    def start_input(self, dec, fc, chunk=512, maxsize=8192, **env):
        result = self.tool(SNDINPUT, f"/dec={dec}", f"/fc={fc}", f"/chunk={chunk}",
                           f"/maxsize={maxsize}", "/of=audio/in.dat", **env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def start_output(self, dec, fc, chunk=512, **env):
        result = self.tool(SNDOUTPT, f"/dec={dec}", f"/fc={fc}", "", f"/chunk={chunk}",
                           "/fn=audio/out.dat", **env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def log(self, tool):
        try:
            with open(os.path.join(self.run_dir, tool + ".log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, condition, timeout=20, what="condition"):
        """Polls condition every few milliseconds until it holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.003)

    def wait_for_source_through(self):
        """Waits until the capture tool's sound file is through: its last file taken."""
        try:
            file_pass.source_through(SNDINPUT, self.env)
        except file_pass.FilePassError as error:
            self.fail(f"the source did not come through: {error}")

    def wait_for_file_pass(self, process, names=file_pass.OUTPUT_NAMES):
        """Waits until a pass of process (tarvo) on a file source has drained: the source
        through, and the output files gone from audio/ for a quiet time."""
        try:
            file_pass.wait(SNDINPUT, self.env, self.audio, names,
                           alive=lambda: process.poll() is None)
        except file_pass.FilePassError as error:
            self.fail(f"the file pass did not drain: {error}")

    def play_default_device_into_a_pipe(self):
        """Points the default ALSA device at a pipe, as a sound card that takes what it is
        given: self.drain() empties it (through self.pipe_fd, until self.stop is set) in a
        thread of its own. The pipe is held open for reading all along, so each playback
        instance can open the device."""
        pipe = self.path("playback.pipe")
        os.mkfifo(pipe)
        with open(self.path(".asoundrc"), "w") as f:
            f.write(PIPE_ASOUNDRC.format(playback=pipe))
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)
        self.pipe_fd = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, self.pipe_fd)
        self.stop = threading.Event()
        drainer = threading.Thread(target=self.drain, daemon=True)
        drainer.start()
        self.addCleanup(drainer.join, 10)
        self.addCleanup(self.stop.set)

    def drain_at(self, speed):
        """A drain() for play_default_device_into_a_pipe: empties the pipe at speed times the
        real rate, as a sound card takes its periods, so the queue plays out over seconds."""
        while not self.stop.is_set():
            try:
                piece = os.read(self.pipe_fd, 2048)
            except BlockingIOError:
                piece = b""
            time.sleep(len(piece) / 2 / RATE / speed if piece else 0.01)

    def instance_pid(self, tool):
        try:
            with open(os.path.join(self.run_dir, tool + ".pid")) as f:
                return int(f.read().strip() or 0)
        except FileNotFoundError:
            return 0


# Test signals.

def tones(freqs, seconds, rate=RATE, amplitude=0.5):
    n = int(round(seconds * rate))
    return [sum(amplitude * math.cos(2 * math.pi * f * k / rate + i) for i, f in enumerate(freqs))
            for k in range(n)]


# Sample streams: one sample is I then Q, signed 16-bit little-endian.

def decode(data):
    values = struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 4 * 4])
    return [complex(values[2 * k], values[2 * k + 1]) for k in range(len(values) // 2)]


def encode(samples):
    return b"".join(struct.pack("<hh", round(z.real), round(z.imag)) for z in samples)


def baseband_tone(offset, count, stream_rate, magnitude=8000):
    return [cmath.rect(magnitude, 2 * math.pi * offset * k / stream_rate) for k in range(count)]


def tone_frequency(samples, stream_rate):
    """Frequency of a complex tone from its mean phase step."""
    total = sum(samples[k + 1] * samples[k].conjugate() for k in range(len(samples) - 1))
    return cmath.phase(total) * stream_rate / (2 * math.pi)


def phase_step_errors(samples, offset, stream_rate):
    """Indices k where the step from sample k to k+1 differs from a steady tone's step; a lost,
    repeated or reordered stretch of samples shows up as one."""
    step = 2 * math.pi * offset / stream_rate
    bad = []
    for k in range(len(samples) - 1):
        turn = cmath.phase(samples[k + 1] * samples[k].conjugate() * cmath.rect(1, -step))
        if abs(turn) > 0.02:
            bad.append(k)
    return bad


def real_tone_frequency(values, near, rate=RATE, block=512):
    """Frequency of a real tone near `near` Hz: the phase drift of its level from block to
    block."""
    phasors = []
    for start in range(0, len(values) - block + 1, block):
        phasors.append(sum(values[k] * cmath.rect(1, -2 * math.pi * near * k / rate)
                           for k in range(start, start + block)))
    return near + tone_frequency(phasors, rate / block)


# Spectra.

def _fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = _fft(x[0::2]), _fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.rect(1, -2 * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def power_spectrum(values, rate=RATE, size=1024):
    """Welch estimate: the mean Hann-windowed power per bin, bins size/2 + 1 wide from 0 Hz."""
    window = [0.5 - 0.5 * math.cos(2 * math.pi * k / size) for k in range(size)]
    total = [0.0] * (size // 2 + 1)
    segments = 0
    for start in range(0, len(values) - size + 1, size // 2):
        spectrum = _fft([complex(values[start + k] * window[k]) for k in range(size)])
        for b in range(size // 2 + 1):
            total[b] += abs(spectrum[b]) ** 2
        segments += 1
    return [t / max(segments, 1) for t in total], rate / size


def band_power_fraction(values, lo, hi, rate=RATE):
    """Share of the power of values that lies between lo and hi Hz."""
    spectrum, width = power_spectrum(values, rate)
    inside = sum(p for b, p in enumerate(spectrum) if lo <= b * width <= hi)
    return inside / sum(spectrum)


# Playing tarvo's part of the exchange.

def take_files(case, name, done, delays=(0, 0), sizes=None):
    """Takes the capture tool's files as tarvo does: as soon as one can be opened, read whole,
    deleted; waits a random time from the range delays (seconds) after each. Stops once done()
    holds and no file is left. Returns the joined bytes; appends file sizes to sizes."""
    joined = bytearray()
    deadline = time.monotonic() + 30
    while True:
        try:
            with open(name, "rb") as f:
                data = f.read()
            os.unlink(name)
        except FileNotFoundError:
            if done() and not os.path.exists(name):
                return bytes(joined)
            if time.monotonic() > deadline:
                case.fail("no more files arrived")
            time.sleep(0.002)
            continue
        joined += data
        if sizes is not None:
            sizes.append(len(data))
        time.sleep(random.uniform(*delays))


def publish_files(name, data, pieces, delays=(0, 0)):
    """Publishes data under name in pieces of the given sizes, as tarvo does: each piece is
    written to the staging name and renamed once no file of that name is left."""
    stage = name[:-3] + "tmp"
    at = 0
    for size in pieces:
        while os.path.exists(name):
            time.sleep(0.002)
        with open(stage, "wb") as f:
            f.write(data[at:at + size])
        os.rename(stage, name)
        at += size
        time.sleep(random.uniform(*delays))
    while os.path.exists(name):
        time.sleep(0.002)
