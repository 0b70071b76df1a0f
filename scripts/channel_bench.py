#!/usr/bin/env python3
"""The channel bench's driver: how intelligible tarvo is over a noisy, mistuned, fading HF
channel, next to plain analog SSB, scored with STOI and ESTOI against the clean voice.

scripts/channel.sh is the documented front (it installs what is missing, builds, and picks
a Python with matplotlib); this driver takes a finished build with --bin-dir.

All systems share one receiver, as on a real radio: the channel (tarvo-channel: fading,
then frequency offset, then noise), the receiver's SSB filter (sox sinc 300-2700) and a
level set so the peak is at -1 dBFS (the receiver's AGC; it also keeps the 16-bit sound
files from clipping when the noise is strong). For SSB that is the output; tarvo's real
receive pass then spreads the narrow band back out, and FreeDV's receiver (where libcodec2
is installed) decodes its modem signal. The transmitted signals are cut to
where they are above -60 dB of their peak (plus 20 ms), so that "equal average power"
compares the transmissions of the voice and not the silence around them.
"""

import argparse
import concurrent.futures
import csv
import math
import operator
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave
from array import array
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_PASS = os.path.join(HERE, "demo_pass.py")

BASE_RATE = 11025
BAND = "300-2700"             # SSB filter at both ends, and the reference's band
FREQ = "1750"                 # tarvo's centre frequency (its default)
TRIM_DB = -60.0               # a transmission is cut to where it is above this re its peak
TRIM_MARGIN_S = 0.02          # kept on each side of that span
SNRS = list(range(-20, 21, 2))
OFFSETS = [0, 5, 10, 20, 30, 50, 75, 100]
OFFSET_SNR = 10               # the mistuning plot's SNR (average power)
FADINGS = ["good", "moderate", "poor"]
FADING_SNRS = list(range(-20, 21, 4))
THRESHOLDS = (0.6, 0.7)
DELAY = re.compile(r"delay (-?[\d.]+) s")
SWEEP_PERIODS = [12, 16, 20, 24, 32, 40, 48]
SWEEP_WINDOWS = [1.0, 1.25, 1.5, 2.0]
SWEEP_SNR = 0
FREEDV_MODES = ["700D", "700E", "1600"]
FREEDV_SOURCE = os.path.join(os.path.dirname(HERE), "bench", "freedv_pass.cpp")
FREEDV_RATE = 8000            # the modes' speech and modem rate


class BenchError(Exception):
    pass


@dataclass(frozen=True)
class Channel:
    """One channel point; all defaults is no channel at all."""
    snr: float = None
    power: str = "average"
    offset: float = 0
    fading: str = "none"

    def arguments(self, seed):
        args = []
        if self.snr is not None:
            args += ["--snr", "%g" % self.snr, "--power", self.power]
        if self.offset:
            args += ["--offset", "%g" % self.offset]
        if self.fading != "none":
            args += ["--fading", self.fading]
        return args + ["--seed", str(seed)] if args else []

    def label(self):
        parts = []
        if self.snr is not None:
            parts.append("snr%+g%s" % (self.snr, self.power[0]))
        if self.offset:
            parts.append("off%g" % self.offset)
        if self.fading != "none":
            parts.append(self.fading)
        return "-".join(parts) or "clean"


def run(command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise BenchError("%s failed (status %d): %s" % (
            os.path.basename(command[0]), done.returncode,
            (done.stderr or done.stdout).strip()[-1500:]))
    return done.stdout


def sox(*args):
    run(["sox", "-D"] + list(args))


def read_wav(path):
    """The rate and the samples (integers) of a 16-bit mono WAV file."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise BenchError("%s is not 16-bit mono" % path)
        rate = w.getframerate()
        samples = array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return rate, samples


def trim_to_voice(source, sink):
    """Copies a 16-bit mono WAV, cut to where it is above TRIM_DB of its peak."""
    rate, samples = read_wav(source)
    peak = max((abs(v) for v in samples), default=0)
    if peak == 0:
        raise BenchError("%s is silent" % source)
    floor = peak * 10 ** (TRIM_DB / 20)
    loud = [i for i, v in enumerate(samples) if abs(v) > floor]
    margin = int(TRIM_MARGIN_S * rate)
    first, last = max(0, loud[0] - margin), min(len(samples), loud[-1] + 1 + margin)
    with wave.open(sink, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples[first:last].tobytes() if sys.byteorder == "little"
                      else _swapped(samples[first:last]))


def _swapped(samples):
    copy = array("h", samples)
    copy.byteswap()
    return copy.tobytes()


def crossing(points, threshold):
    """The SNR from which on the figure stays at or above threshold, by linear interpolation
    between the two points around the last upward crossing. points: (snr, figure) pairs.
    None when the figure at the highest SNR is below it; -inf when no point is below it."""
    points = sorted((s, v) for s, v in points if v is not None and not math.isnan(v))
    if not points or points[-1][1] < threshold:
        return None
    for i in range(len(points) - 1, 0, -1):
        (s0, v0), (s1, v1) = points[i - 1], points[i]
        if v0 < threshold:
            return s0 + (threshold - v0) * (s1 - s0) / (v1 - v0)
    return -math.inf


def crossing_text(value, lowest):
    if value is None:
        return "-"
    if value == -math.inf:
        return "<=%+g" % lowest
    return "%+.1f" % value


class Progress:
    """A progress bar on stderr: passes done of all, elapsed time, estimated time left."""

    def __init__(self, total, label):
        self.total, self.label, self.done = total, label, 0
        self.started = time.monotonic()
        self.tty = sys.stderr.isatty()
        self.lock = threading.Lock()
        self.shown_tenth = -1
        self.show()

    def step(self):
        with self.lock:
            self.done += 1
            self.show()

    def show(self):
        elapsed = time.monotonic() - self.started
        eta = elapsed / self.done * (self.total - self.done) if self.done else None
        width = 30
        filled = width * self.done // max(1, self.total)
        line = "%s [%s%s] %d/%d passes, elapsed %s, ETA %s" % (
            self.label, "#" * filled, "." * (width - filled), self.done, self.total,
            clock(elapsed), clock(eta) if eta is not None else "?")
        if self.tty:
            sys.stderr.write("\r" + line + ("\n" if self.done == self.total else ""))
        else:
            tenth = 10 * self.done // max(1, self.total)
            if tenth == self.shown_tenth:
                return
            self.shown_tenth = tenth
            sys.stderr.write(line + "\n")
        sys.stderr.flush()


def clock(seconds):
    seconds = int(round(seconds))
    return "%d:%02d" % (seconds // 60, seconds % 60)


class Bench:
    """Runs the jobs of one bench on a pool and keeps the figures."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.bin = args.bin_dir
        self.counter = 0
        self.lock = threading.Lock()

    def path(self, name):
        with self.lock:
            self.counter += 1
            return os.path.join(self.work, "%05d-%s.wav" % (self.counter, name))

    # The pieces of a pass.

    def prepare(self, source, stem):
        """The voice as it goes in (mono, base rate, 16 bits), the reference (that through the
        SSB filter) and SSB's transmission (the reference cut to the voice)."""
        voice = os.path.join(self.work, stem + "-input.wav")
        reference = os.path.join(self.work, stem + "-reference.wav")
        ssb_tx = os.path.join(self.work, stem + "-ssb-tx.wav")
        sox(source, "-r", str(BASE_RATE), "-c", "1", "-b", "16", voice)
        sox(voice, "-b", "16", reference, "sinc", BAND)
        trim_to_voice(reference, ssb_tx)
        return voice, reference, ssb_tx

    def tarvo_pass(self, direction, source, sink, factor, options):
        command = [sys.executable, DEMO_PASS, direction, source, sink, "--bin-dir", self.bin,
                   "--factor", str(factor), "--freq", FREQ]
        for option in options:
            command += ["--option", option]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise BenchError(pass_failure(direction, done.stderr))

    def transmit(self, voice, factor, options=()):
        raw = self.path("tarvo%d-tx-raw" % factor)
        narrow = self.path("tarvo%d-tx" % factor)
        self.tarvo_pass("tx", voice, raw, factor, options)
        trim_to_voice(raw, narrow)
        return narrow

    def receive(self, transmitted, channel, name):
        """The shared receiver: channel, SSB filter, level; a 16-bit WAV."""
        received = self.path(name + "-" + channel.label() + "-air")
        heard = self.path(name + "-" + channel.label() + "-rx")
        arguments = channel.arguments(self.args.seed)
        if arguments:
            run([os.path.join(self.bin, "tarvo-channel"), transmitted, received] + arguments)
        else:
            received = transmitted
        sox(received, "-b", "16", heard, "sinc", BAND, "gain", "-n", "-1")
        return heard

    def measure(self, reference, test, delay=None):
        """STOI, ESTOI and the delay of test against reference: the delay found by
        tarvo-measure, or the one given (the system's own, from its no-channel run)."""
        given = [] if delay is None else ["--delay", "%.6f" % delay]
        out = run([os.path.join(self.bin, "tarvo-measure"), "--stoi", reference, test,
                   "--estoi", reference, test] + given)
        lines = [line for line in out.splitlines() if line.strip()]
        try:
            return (float(lines[0].split()[-1]), float(lines[1].split()[-1]),
                    float(DELAY.search(lines[0]).group(1)))
        except (IndexError, ValueError, AttributeError):
            raise BenchError("tarvo-measure printed no figures: " + out)

    # Each point returns the received voice; it is scored once all passes are through.

    def ssb_point(self, reference, ssb_tx, channel):
        return self.receive(ssb_tx, channel, "ssb")

    def freedv_raw(self, direction, mode, source, sink):
        """One freedv_pass on WAV files at the base rate (raw at 8000 Hz in between)."""
        raw_in, raw_out = self.path("fdv-in")[:-4] + ".raw", self.path("fdv-out")[:-4] + ".raw"
        raw = ["-t", "raw", "-r", str(FREEDV_RATE), "-e", "signed", "-b", "16", "-c", "1"]
        sox(source, *raw, raw_in)
        run([self.args.freedv, direction, mode, raw_in, raw_out])
        sox(*raw, raw_out, "-r", str(BASE_RATE), "-b", "16", sink)

    def freedv_transmit(self, voice, mode):
        modem = self.path("freedv%s-tx" % mode)
        self.freedv_raw("tx", mode, voice, modem)
        return modem

    def freedv_point(self, reference, modem, mode, channel):
        heard = self.receive(modem, channel, "freedv" + mode)
        decoded = self.path("freedv%s-%s-decoded" % (mode, channel.label()))
        self.freedv_raw("rx", mode, heard, decoded)
        return decoded

    def tarvo_point(self, reference, narrow, factor, channel, options=()):
        heard = self.receive(narrow, channel, "tarvo%d" % factor)
        restored = self.path("tarvo%d-%s-restored" % (factor, channel.label()))
        self.tarvo_pass("rx", heard, restored, factor, options)
        return restored

    def tarvo_figures(self, reference, narrow, factor, channel, options=()):
        """A receive pass scored at once, at the delay found (the sweep's points have at most
        noise on them)."""
        return self.measure(reference, self.tarvo_point(reference, narrow, factor, channel,
                                                        options))


def pass_failure(direction, stderr):
    """The gist of a failed pass: its first line and the last line tarvo printed."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    if not lines:
        return "the %s pass failed" % direction
    said = ""
    if "tarvo's console:" in lines:
        console = lines[lines.index("tarvo's console:") + 1:]
        console = [line for line in console if not line.endswith(".log:")
                   and " sndinput[" not in line and " sndoutpt[" not in line]
        if console:
            said = "; tarvo said: " + console[-1]
    return lines[0] + said


class Scheduler:
    """Jobs on a thread pool (each job runs its own processes; each tarvo pass has its own
    temporary exchange and run directory), a job's followers submitted once it is done.

    At most `jobs` run at once. Transmit passes start first (the receive passes wait for
    them); the other ready jobs start in a random order, so that quick and slow kinds stay
    mixed and the passes done per second, and so the ETA, stay even."""

    def __init__(self, jobs, progress):
        self.jobs = jobs
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        self.progress = progress
        self.first, self.ready = [], []
        self.running = {}
        self.pick = random.Random(1)

    def submit(self, function, *args, then=None, first=False):
        """then(result) may submit further jobs; a job's error comes back as its result."""
        (self.first if first else self.ready).append((function, args, then))

    @staticmethod
    def _guarded(function, *args):
        try:
            return function(*args)
        except BenchError as error:
            return error

    def _start(self):
        while len(self.running) < self.jobs and (self.first or self.ready):
            queue = self.first or self.ready
            function, args, then = queue.pop(0 if queue is self.first
                                             else self.pick.randrange(len(queue)))
            self.running[self.pool.submit(self._guarded, function, *args)] = then

    def run(self):
        try:
            self._start()
            while self.running:
                done, _ = concurrent.futures.wait(
                    list(self.running), return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    then = self.running.pop(future)
                    self.progress.step()
                    if then:
                        then(future.result())
                self._start()
        finally:
            self.pool.shutdown(wait=True, cancel_futures=True)


# The main bench.

def systems_of(args):
    return (["SSB"] + ["tarvo %d" % f for f in args.factors]
            + ["FreeDV %s" % m for m in (FREEDV_MODES if args.freedv else [])])


def build_freedv(work):
    """freedv_pass built into work where pkg-config finds codec2 and it compiles; else None."""
    if shutil.which("pkg-config") is None or subprocess.run(
            ["pkg-config", "--exists", "codec2"]).returncode != 0:
        return None
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "codec2"], capture_output=True,
                           text=True).stdout.split()
    program = os.path.join(work, "freedv_pass")
    done = subprocess.run(["c++", "-O2", "-std=c++20", FREEDV_SOURCE, "-o", program] + flags,
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write("channel: FreeDV left out, freedv_pass did not build:\n%s\n"
                         % done.stderr[-1500:])
        return None
    return program


def plan(args):
    """The channel points of each experiment: (experiment, channel) pairs."""
    points = [("ceiling", Channel())]
    powers = ["average"] if args.quick else ["average", "peak"]
    snrs = [0, 10] if args.quick else SNRS
    for power in powers:
        points += [("snr", Channel(snr=s, power=power)) for s in snrs]
    if not args.quick:
        points += [("offset", Channel(snr=OFFSET_SNR, offset=o)) for o in OFFSETS]
        points += [("fading", Channel(snr=s, fading=f)) for f in FADINGS for s in FADING_SNRS]
    return points


def run_bench(args, voices, work):
    bench = Bench(args, work)
    factors = args.factors
    points = plan(args)
    modes = FREEDV_MODES if args.freedv else []
    senders = len(factors) + len(modes)
    total = len(voices) * (senders + len(points) * (1 + senders))
    progress = Progress(total, "channel")
    scheduler = Scheduler(args.jobs, progress)
    results = []   # dicts: voice, experiment, system, channel, output; once scored stoi,
                   # estoi, delay (and rx_snr for the SNR points of linear receivers)
    failures = []

    references = {}

    def record(stem, experiment, system, channel):
        def done(result):
            row = {"voice": stem, "experiment": experiment, "system": system,
                   "channel": channel, "stoi": math.nan, "estoi": math.nan,
                   "delay": math.nan, "output": None}
            if isinstance(result, BenchError):
                failures.append("%s, %s, %s: %s" % (stem, system, channel.label(), result))
            else:
                row["output"] = result
            results.append(row)
        return done

    def sent(stem, reference, system, point, setting):
        """Once system's transmission of a voice is made: its points through every channel,
        each received by point(reference, transmission, setting, channel)."""
        def done(transmission):
            if isinstance(transmission, BenchError):
                raise BenchError("%s's transmit pass failed: %s" % (system, transmission))
            for experiment, channel in points:
                scheduler.submit(point, reference, transmission, setting, channel,
                                 then=record(stem, experiment, system, channel))
        return done

    for stem, source in voices:
        voice, reference, ssb_tx = bench.prepare(source, stem)
        references[stem] = reference
        for factor in factors:
            scheduler.submit(bench.transmit, voice, factor,
                             then=sent(stem, reference, "tarvo %d" % factor, bench.tarvo_point,
                                       factor), first=True)
        for mode in modes:
            scheduler.submit(bench.freedv_transmit, voice, mode,
                             then=sent(stem, reference, "FreeDV " + mode, bench.freedv_point,
                                       mode), first=True)
        for experiment, channel in points:
            scheduler.submit(bench.ssb_point, reference, ssb_tx, channel,
                             then=record(stem, experiment, "SSB", channel))
    scheduler.run()
    score(bench, args.jobs, results, references, failures)
    return results, failures


def score(bench, jobs, results, references, failures):
    """STOI and ESTOI of every received voice. A system's delay is found once, on its run
    without a channel, and every other point of it is scored at that delay: a mistuned or
    fading channel (or a vocoder) decorrelates the waveform that tarvo-measure's delay search
    compares, and a misaligned copy scores too low. The channel itself adds at most the
    fading's 2 ms."""
    def measure(row, delay=None):
        try:
            row["stoi"], row["estoi"], row["delay"] = bench.measure(
                references[row["voice"]], row["output"], delay)
        except BenchError as error:
            failures.append("%s, %s, %s: %s" % (row["voice"], row["system"],
                                                row["channel"].label(), error))

    scored = [r for r in results if r["output"]]
    ceilings = [r for r in scored if r["experiment"] == "ceiling"]
    progress = Progress(len(scored), "scoring")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for _ in pool.map(measure, ceilings):
            progress.step()
        own = {(r["voice"], r["system"]): r["delay"] for r in ceilings}
        rest = [r for r in scored if r["experiment"] != "ceiling"]

        def at_own_delay(row):
            delay = own.get((row["voice"], row["system"]))
            measure(row, None if delay is None or math.isnan(delay) else delay)

        for _ in pool.map(at_own_delay, rest):
            progress.step()
    # The noise each receiver lets through, for the systems whose receiver is linear in its
    # input (SSB's filter, tarvo's overlap-add), against their own output with no channel.
    clean_out = {(r["voice"], r["system"]): r["output"] for r in ceilings}
    for row in scored:
        clean = clean_out.get((row["voice"], row["system"]))
        if row["experiment"] == "snr" and clean and not row["system"].startswith("FreeDV"):
            row["rx_snr"] = output_snr(clean, row["output"])


def dot(a, b):
    return math.fsum(map(operator.mul, a, b))


def output_snr(clean_path, noisy_path):
    """The SNR of a receiver's output in dB: its output with noise against its output without,
    both from one deterministic chain (so at one delay). Each output was brought to a -1 dBFS
    peak, so the clean output is first scaled by least squares; what remains is the noise
    and whatever the noise changed."""
    clean, noisy = read_wav(clean_path)[1], read_wav(noisy_path)[1]
    n = min(len(clean), len(noisy))
    clean, noisy = clean[:n], noisy[:n]
    clean_power = dot(clean, clean)
    gain = dot(noisy, clean) / max(clean_power, 1e-30)
    rest = dot(noisy, noisy) - 2 * gain * dot(noisy, clean) + gain * gain * clean_power
    return 10 * math.log10(gain * gain * clean_power / max(rest, 1e-30))


def point(results, stem, experiment, system, **match):
    for row in results:
        c = row["channel"]
        if (row["voice"], row["experiment"], row["system"]) == (stem, experiment, system) and \
                all(getattr(c, k) == v for k, v in match.items()):
            return row
    return None


def figure(results, stem, experiment, system, **match):
    """(stoi, estoi) of one point, or (nan, nan)."""
    row = point(results, stem, experiment, system, **match)
    return (row["stoi"], row["estoi"]) if row else (math.nan, math.nan)


def number(value):
    return "   -  " if math.isnan(value) else "%6.3f" % value


def voice_table(results, stem, seconds, args):
    systems = systems_of(args)
    out = []
    head = "".join("  %-14s" % s for s in systems)
    sub = "".join("    STOI  ESTOI " for _ in systems)

    def grid(title, experiment, keyname, keys, unit, **match):
        out.append(title)
        out.append("%-9s%s" % ("", head))
        out.append("%-9s%s" % (unit, sub))
        for key in keys:
            cells = ""
            for s in systems:
                where = dict(match, **{keyname: key})
                stoi, estoi = figure(results, stem, experiment, s, **where)
                cells += "  %s %s " % (number(stoi), number(estoi))
            out.append("%-9s%s" % ("%+g" % key if keyname == "snr" else "%g" % key, cells))
        out.append("")

    out.append("=== %s (%.1f s) ===" % (stem, seconds))
    out.append("")
    out.append("Round trip with no channel (each system's ceiling):")
    for s in systems:
        row = point(results, stem, "ceiling", s) or {"stoi": math.nan, "estoi": math.nan,
                                                     "delay": math.nan}
        out.append("  %-12s STOI %s  ESTOI %s  (aligned at a delay of %.4f s)"
                   % (s, number(row["stoi"]), number(row["estoi"]), row["delay"]))
    out.append("")
    snrs = [0, 10] if args.quick else SNRS
    powers = ["average"] if args.quick else ["average", "peak"]
    for power in powers:
        grid("SNR sweep, equal %s power (noise in 3000 Hz, seed %d):" % (power, args.seed),
             "snr", "snr", snrs, "SNR dB", power=power)
    out.append("SNR at which STOI reaches 0.6 / 0.7 (linear interpolation; the SNR from which "
               "on it stays there; - never):")
    out.append("  %-12s %-22s %-22s" % ("", "average power", "peak power" if "peak" in powers
                                        else ""))
    for s in systems:
        cells = ""
        for power in powers:
            curve = [(k, figure(results, stem, "snr", s, snr=k, power=power)[0]) for k in snrs]
            cells += " %-22s" % " / ".join(crossing_text(crossing(curve, t), snrs[0])
                                           for t in THRESHOLDS)
        out.append("  %-12s%s" % (s, cells))
    out.append("")
    linear = [x for x in systems if not x.startswith("FreeDV")]
    out.append("Noise after the receiver: the SNR of the received voice (its output with noise "
               "against its output without, dB), equal average power, and tarvo's gain over "
               "SSB in brackets:")
    out.append("  %-9s" % "SNR dB" + "".join("%-16s" % x for x in linear))
    for k in ([0, 10] if args.quick else [-10, -4, 0, 4, 10]):
        ssb = point(results, stem, "snr", "SSB", snr=k, power="average")
        cells = ""
        for x in linear:
            row = point(results, stem, "snr", x, snr=k, power="average")
            value = row.get("rx_snr") if row else None
            if value is None:
                cells += "%-16s" % "-"
            elif x == "SSB" or not ssb or ssb.get("rx_snr") is None:
                cells += "%-16s" % ("%+.1f" % value)
            else:
                cells += "%-16s" % ("%+.1f (%+.1f)" % (value, value - ssb["rx_snr"]))
        out.append("  %-9s%s" % ("%+d" % k, cells))
    out.append("")
    if not args.quick:
        grid("Mistuning at %+d dB SNR (average power):" % OFFSET_SNR, "offset", "offset",
             OFFSETS, "offset Hz")
        for fading in FADINGS:
            grid("Fading, %s profile, equal average power:" % fading, "fading", "snr",
                 FADING_SNRS, "SNR dB", fading=fading)
    return "\n".join(out)


def plot_voice(results, stem, args, out_dir):
    """The three plots of one voice; their file names."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    systems = systems_of(args)
    colours = dict(zip(systems, ["black", "tab:blue", "tab:orange", "tab:green", "tab:purple",
                                 "tab:brown", "tab:pink"]))
    files = []

    def curve(axes, experiment, keyname, keys, system, style="-", label=True, **match):
        ys = [figure(results, stem, experiment, system, **{keyname: k}, **match)[0]
              for k in keys]
        axes.plot(keys, ys, style, marker="o" if style == "-" else None, markersize=3,
                  color=colours[system], label=system if label else None)

    def save(fig, name):
        fig.tight_layout()
        files.append(os.path.join(out_dir, stem + name))
        fig.savefig(files[-1], dpi=110)
        plt.close(fig)

    def finish(axes, xlabel):
        axes.set_xlabel(xlabel)
        axes.set_ylim(0, 1)
        axes.grid(True, alpha=0.3)
        for t in THRESHOLDS:
            axes.axhline(t, color="grey", linewidth=0.6, linestyle=":")

    fig, panels = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    for axes, power in zip(panels, ["average", "peak"]):
        for s in systems:
            curve(axes, "snr", "snr", SNRS, s, power=power)
        axes.set_title("equal %s power" % power)
        finish(axes, "SNR in 3000 Hz (dB)")
    panels[0].set_ylabel("STOI")
    panels[0].legend(loc="lower right")
    fig.suptitle("%s: STOI against SNR, white noise, no fading or mistuning" % stem)
    save(fig, "-stoi-snr.png")

    fig, axes = plt.subplots(figsize=(7, 4.8))
    for s in systems:
        curve(axes, "offset", "offset", OFFSETS, s)
    finish(axes, "frequency offset (Hz)")
    axes.set_ylabel("STOI")
    axes.legend(loc="lower left")
    axes.set_title("%s: STOI against mistuning at %+d dB SNR (average power)"
                   % (stem, OFFSET_SNR))
    save(fig, "-stoi-offset.png")

    fig, panels = plt.subplots(1, 3, figsize=(15, 4.8), sharey=True)
    for axes, fading in zip(panels, FADINGS):
        for s in systems:
            curve(axes, "fading", "snr", FADING_SNRS, s, fading=fading)
            curve(axes, "snr", "snr", FADING_SNRS, s, style=":", label=False, power="average")
        axes.set_title("%s fading (dotted: no fading)" % fading)
        finish(axes, "SNR in 3000 Hz (dB)")
    panels[0].set_ylabel("STOI")
    panels[0].legend(loc="lower right")
    fig.suptitle("%s: STOI against SNR under Watterson fading, equal average power" % stem)
    save(fig, "-stoi-fading.png")
    return files


def write_csv(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["voice", "experiment", "system", "snr_db", "power", "offset_hz", "fading",
                    "stoi", "estoi", "delay_s"])
        for r in sorted(rows, key=lambda r: (r["voice"], r["experiment"], r["system"],
                                              r["channel"].power, r["channel"].fading,
                                              r["channel"].offset,
                                              -999 if r["channel"].snr is None
                                              else r["channel"].snr)):
            c = r["channel"]
            w.writerow([r["voice"], r["experiment"], r["system"],
                        "" if c.snr is None else "%g" % c.snr,
                        c.power if c.snr is not None else "", "%g" % c.offset, c.fading,
                        "" if math.isnan(r["stoi"]) else "%.4f" % r["stoi"],
                        "" if math.isnan(r["estoi"]) else "%.4f" % r["estoi"],
                        "" if math.isnan(r["delay"]) else "%.4f" % r["delay"]])


# The grain sweep.

def run_sweep(args, voices, work):
    bench = Bench(args, work)
    settings = [(f, p, w) for f in args.factors for p in args.periods for w in args.windows]
    channels = [("clean", Channel()), ("0 dB", Channel(snr=SWEEP_SNR, power="average"))]
    total = len(voices) * len(settings) * (1 + len(channels))
    progress = Progress(total, "sweep")
    scheduler = Scheduler(args.jobs, progress)
    figures = {}   # (stem, factor, period, window) -> {channel name: (stoi, estoi)}
    notes = []

    def received(key, name):
        def done(result):
            if isinstance(result, BenchError):
                notes.append("%s factor %d /period=%d /window=%g, %s: skipped, %s"
                             % (key[0], key[1], key[2], key[3], name, result))
            else:
                figures.setdefault(key, {})[name] = result
        return done

    def transmitted(key, reference, options):
        def done(narrow):
            if isinstance(narrow, BenchError):
                notes.append("%s factor %d /period=%d /window=%g: skipped, %s"
                             % (key[0], key[1], key[2], key[3], narrow))
                # Its receive passes will not run: count them as done.
                for _ in channels:
                    progress.step()
                return
            for name, channel in channels:
                scheduler.submit(bench.tarvo_figures, reference, narrow, key[1], channel,
                                 options, then=received(key, name))
        return done

    for stem, source in voices:
        voice, reference, _ = bench.prepare(source, stem)
        for factor, period, window in settings:
            options = ("/period=%d" % period, "/window=%g" % window)
            key = (stem, factor, period, window)
            scheduler.submit(bench.transmit, voice, factor, options,
                             then=transmitted(key, reference, options), first=True)
    scheduler.run()
    return figures, notes


def sweep_table(figures, notes, voices, args):
    out = ["Grain sweep: tarvo's /period (grain hop) and /window (grain length in hops), "
           "transmit and receive with the same setting, with no channel and at %+d dB SNR "
           "(equal average power, seed %d). Ranked by the mean of the two STOI figures."
           % (SWEEP_SNR, args.seed), ""]
    for stem, _ in voices:
        out.append("=== %s ===" % stem)
        best_lines = []
        for factor in args.factors:
            out.append("factor %d:" % factor)
            out.append("  period  window   clean STOI ESTOI    0 dB STOI ESTOI    mean STOI")
            ranked = []
            for period in args.periods:
                for window in args.windows:
                    got = figures.get((stem, factor, period, window), {})
                    if len(got) < 2:
                        continue
                    mean = (got["clean"][0] + got["0 dB"][0]) / 2
                    ranked.append((mean, period, window, got))
                    out.append("  %6d  %6g        %.3f %.3f         %.3f %.3f        %.3f"
                               % (period, window, got["clean"][0], got["clean"][1],
                                  got["0 dB"][0], got["0 dB"][1], mean))
            if ranked:
                mean, period, window, got = max(ranked, key=lambda r: r[0])
                best_lines.append(
                    "  factor %d: /period=%d /window=%g  clean STOI %.3f ESTOI %.3f, "
                    "0 dB STOI %.3f ESTOI %.3f" % (factor, period, window, got["clean"][0],
                                                   got["clean"][1], got["0 dB"][0],
                                                   got["0 dB"][1]))
            else:
                best_lines.append("  factor %d: no setting passed" % factor)
            out.append("")
        out.append("Best setting per factor (%s):" % stem)
        out += best_lines
        out.append("")
    if notes:
        out.append("Skipped:")
        out += ["  " + n for n in sorted(notes)]
        out.append("")
    return "\n".join(out)


# The command.

def voice_list(files):
    """(stem, path) for the bundled voice and each file given, stems made unique."""
    paths = [os.path.join(os.path.dirname(HERE), "samples", "voice.wav")] + list(files)
    voices, seen = [], {}
    for path in paths:
        if not os.path.isfile(path):
            raise BenchError("no such file: " + path)
        stem = os.path.splitext(os.path.basename(path))[0]
        seen[stem] = seen.get(stem, 0) + 1
        if seen[stem] > 1:
            stem += "-%d" % seen[stem]
        voices.append((stem, os.path.abspath(path)))
    return voices


def seconds_of(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def number_list(kind):
    def parse(text):
        try:
            return [kind(v) for v in text.split(",") if v.strip()]
        except ValueError:
            raise argparse.ArgumentTypeError("a comma-separated list of numbers, not " + text)
    return parse


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="further voices (WAV), besides the bundled")
    parser.add_argument("--bin-dir", required=True, help="directory of tarvo and its tools")
    parser.add_argument("--out", default="out/channel", help="output directory")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--quick", action="store_true",
                        help="0 and +10 dB, average power, factor 3, no plots")
    parser.add_argument("--sweep", action="store_true",
                        help="the grain sweep instead of the channel bench")
    parser.add_argument("--seed", type=int, default=1, help="noise and fading seed")
    parser.add_argument("--factors", type=number_list(int), help="default 2,3,4 (3 if quick)")
    parser.add_argument("--periods", type=number_list(int), help="sweep's /period values")
    parser.add_argument("--windows", type=number_list(float), help="sweep's /window values")
    parser.add_argument("--no-freedv", action="store_true",
                        help="leave FreeDV out even where libcodec2-dev is installed")
    parser.add_argument("--keep", action="store_true",
                        help="keep every intermediate sound file in OUT/work")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs needs a number from 1")
    args.bin_dir = os.path.abspath(args.bin_dir)
    args.freedv = None
    args.factors = args.factors or ([3] if args.quick else [2, 3, 4])
    args.periods = args.periods or ([16, 24] if args.quick else SWEEP_PERIODS)
    args.windows = args.windows or ([1.25, 1.5] if args.quick else SWEEP_WINDOWS)
    for program in ("tarvo", "sndinput", "sndoutpt", "tarvo-measure", "tarvo-channel"):
        if not os.access(os.path.join(args.bin_dir, program), os.X_OK):
            raise BenchError("%s is missing in %s" % (program, args.bin_dir))

    started = time.monotonic()
    voices = voice_list(args.files)
    os.makedirs(args.out, exist_ok=True)
    if args.keep:
        work = os.path.join(args.out, "work")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    else:
        work = tempfile.mkdtemp(prefix="tarvo-channel-")
    try:
        if args.sweep:
            figures, notes = run_sweep(args, voices, work)
            text = sweep_table(figures, notes, voices, args)
            table = os.path.join(args.out, "sweep.txt")
            files = [table]
        else:
            # FreeDV only in the full bench, and only where libcodec2's headers are installed.
            args.freedv = None if args.quick or args.no_freedv else build_freedv(work)
            if not args.quick and not args.freedv and not args.no_freedv:
                sys.stderr.write("channel: FreeDV left out (no codec2 for pkg-config; Debian "
                                 "libcodec2-dev)\n")
            results, failures = run_bench(args, voices, work)
            sections = [
                "Channel bench: STOI and ESTOI of each system against the clean voice through "
                "the SSB filter (sox sinc %s: Kaiser-windowed linear-phase FIR, 6 dB points at "
                "300 and 2700 Hz). SSB: that filter, the channel, the same filter. tarvo: one "
                "transmit pass on the clean voice, the channel, the same filter, one receive "
                "pass (centre %s Hz). FreeDV (where built): freedv_pass tx on the clean voice at "
                "8000 Hz, the channel, the same filter, freedv_pass rx. Every received signal "
                "is set to a -1 dBFS peak." % (BAND, FREQ), ""]
            for stem, _ in voices:
                seconds = seconds_of(os.path.join(work, stem + "-input.wav"))
                sections.append(voice_table(results, stem, seconds, args))
            if failures:
                sections += ["Failed passes:"] + ["  " + f for f in sorted(failures)] + [""]
            text = "\n".join(sections)
            table = os.path.join(args.out, "table.txt")
            write_csv(os.path.join(args.out, "results.csv"), results)
            files = [table, os.path.join(args.out, "results.csv")]
            if not args.quick:
                try:
                    for stem, _ in voices:
                        files += plot_voice(results, stem, args, args.out)
                except ImportError:
                    sys.stderr.write("channel: no plots, matplotlib is missing "
                                     "(Debian python3-matplotlib)\n")
        text += "\nWall time %.1f s with %d jobs.\n" % (time.monotonic() - started, args.jobs)
        with open(table, "w") as f:
            f.write(text)
        print(text)
        print("Files: " + " ".join(files))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        sys.stderr.write("channel: %s\n" % error)
        sys.exit(1)
