"""The bench's runs: the passes of each system (tarvo's real transmit and receive passes
through scripts/demo_pass.py, SSB's filter, FreeDV's freedv_pass), the shared receiver, and
the job graphs of the channel bench and of the grain sweep on the scheduler."""

import math
import os
import subprocess
import sys
import threading

from .commands import BenchError, run, sox
from .experiments import (BAND, BASE_RATE, FREEDV_MODES, FREEDV_RATE, FREQ, NARROW_LOWEST,
                          DEFAULT_SETTING, LOCKED, SWEEP_SNR, Channel, narrow_band, narrow_plan,
                          PAIR_BEST, noise_plan, plan, processor_plan, tuning_plan)
from .scheduler import Progress, Scheduler
from .reporting import best_sides
from .scoring import measure, score
from .sound import FLOAT, read_floats, write_floats
from .spectrum import nominal_band, transmission_figures

DEMO_PASS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "demo_pass.py")
TRIM_DB = -60.0               # a transmission is cut to where it is above this re its peak
TRIM_MARGIN_S = 0.02          # kept on each side of that span


def trim_to_voice(source, sink):
    """Copies a mono sound file as float WAV, cut to where it is above TRIM_DB of its peak."""
    rate, samples = read_floats(source)
    peak = max((abs(v) for v in samples), default=0)
    if peak == 0:
        raise BenchError("%s is silent" % source)
    floor = peak * 10 ** (TRIM_DB / 20)
    loud = [i for i, v in enumerate(samples) if abs(v) > floor]
    margin = int(TRIM_MARGIN_S * rate)
    first, last = max(0, loud[0] - margin), min(len(samples), loud[-1] + 1 + margin)
    write_floats(sink, samples[first:last], rate)


class Bench:
    """Runs the jobs of one bench on a pool and keeps the figures."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.bin = args.bin_dir
        self.counter = 0
        self.lock = threading.Lock()
        self.features = args.features

    def path(self, name):
        with self.lock:
            self.counter += 1
            return os.path.join(self.work, "%05d-%s.wav" % (self.counter, name))

    # The pieces of a pass.

    def prepare(self, source, stem):
        """The voice as it goes in (mono, base rate), the reference (that through the SSB
        filter) and SSB's transmission (the reference cut to the voice); all float WAV."""
        voice = os.path.join(self.work, stem + "-input.wav")
        reference = os.path.join(self.work, stem + "-reference.wav")
        ssb_tx = os.path.join(self.work, stem + "-ssb-tx.wav")
        sox("--no-glob", source, "-r", str(BASE_RATE), "-c", "1", *FLOAT, "--no-glob", voice)
        sox("--no-glob", voice, *FLOAT, "--no-glob", reference, "sinc", BAND)
        trim_to_voice(reference, ssb_tx)
        return voice, reference, ssb_tx

    def tarvo_pass(self, direction, source, sink, factor, options, env=None):
        """One real pass; env: settings for the tools (such as SNDTOOLS_AFC) on top of ours."""
        command = [sys.executable, DEMO_PASS, direction, source, sink, "--bin-dir", self.bin,
                   "--factor", str(factor), "--freq", FREQ]
        for option in options:
            command += ["--option", option]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, env=dict(os.environ, **(env or {})))
        if done.returncode != 0:
            raise BenchError(pass_failure(direction, done.stderr))

    def transmit(self, voice, factor, options=(), env=None):
        """tarvo's transmit pass. sndoutpt's file sink writes 16 bits: the narrow band sits
        about 6 dB below full scale, its rounding noise some 90 dB below it."""
        raw = self.path("tarvo%d-tx-raw" % factor)
        narrow = self.path("tarvo%d-tx" % factor)
        self.tarvo_pass("tx", voice, raw, factor, options, env)
        trim_to_voice(raw, narrow)
        return narrow

    def receive(self, transmitted, channel, name, band=BAND):
        """The shared receiver: channel, the receiver's filter (band), level; a float WAV."""
        received = self.path(name + "-" + channel.label() + "-air")
        heard = self.path(name + "-" + channel.label() + "-rx")
        arguments = channel.arguments(self.args.seed)
        if arguments:
            run([os.path.join(self.bin, "tarvo-channel"), transmitted, received] + arguments)
        else:
            received = transmitted
        sox("--no-glob", received, *FLOAT, "--no-glob", heard, "sinc", band, "gain", "-n",
            "-1")
        return heard

    def measure(self, reference, test, delay=None):
        """STOI, ESTOI and delay of test against reference (scoring.measure)."""
        return measure(self.bin, reference, test, delay)

    # Each point returns the received voice; it is scored once all passes are through.

    def ssb_point(self, reference, ssb_tx, channel):
        return self.receive(ssb_tx, channel, "ssb")

    def narrow_transmit(self, voice, factor, lowest):
        """SSB narrowed to tarvo's occupied bandwidth at factor: the voice through a filter
        2100/factor Hz wide from lowest, cut to the voice."""
        filtered = self.path("ssb%d-%d-filtered" % (factor, lowest))
        narrow = self.path("ssb%d-%d-tx" % (factor, lowest))
        sox("--no-glob", voice, *FLOAT, "--no-glob", filtered, "sinc",
            narrow_band(factor, lowest))
        trim_to_voice(filtered, narrow)
        return narrow

    def narrow_point(self, reference, narrow, band, channel):
        return self.receive(narrow, channel, "ssbn", band)

    def processed_ssb(self, ssb_tx):
        """SSB's transmission through the same speech processor tarvo's transmit pass has."""
        processed = self.path("ssb-processed")
        run([self.features.process, ssb_tx, processed, "--band", "300", "2700"])
        return processed

    def freedv_raw(self, direction, mode, source, sink):
        """One freedv_pass on WAV files at the base rate (raw at 8000 Hz in between)."""
        raw_in, raw_out = self.path("fdv-in")[:-4] + ".raw", self.path("fdv-out")[:-4] + ".raw"
        raw = ["-t", "raw", "-r", str(FREEDV_RATE), "-e", "signed", "-b", "16", "-c", "1"]
        sox("--no-glob", source, *raw, "--no-glob", raw_in)
        run([self.args.freedv, direction, mode, raw_in, raw_out])
        sox(*raw, "--no-glob", raw_out, "-r", str(BASE_RATE), *FLOAT, "--no-glob", sink)

    def freedv_transmit(self, voice, mode):
        modem = self.path("freedv%s-tx" % mode)
        self.freedv_raw("tx", mode, voice, modem)
        return modem

    def freedv_point(self, reference, modem, mode, channel):
        heard = self.receive(modem, channel, "freedv" + mode)
        decoded = self.path("freedv%s-%s-decoded" % (mode, channel.label()))
        self.freedv_raw("rx", mode, heard, decoded)
        return decoded

    def tarvo_point(self, reference, narrow, factor, channel, options=(), env=None):
        heard = self.receive(narrow, channel, "tarvo%d" % factor)
        restored = self.path("tarvo%d-%s-restored" % (factor, channel.label()))
        self.tarvo_pass("rx", heard, restored, factor, options, env)
        return restored

    def lead_in(self, narrow):
        """The transmission twice in a row: the first copy is the correction's lead-in."""
        rate, samples = read_floats(narrow)
        doubled = self.path("lead-in")
        write_floats(doubled, samples + samples, rate)
        return doubled

    def tarvo_locked_point(self, reference, doubled, factor, channel, env=None):
        """A receive pass on a transmission sent twice (lead_in): the restored voice of the
        second copy alone. The cut is the first copy's length, so the system's delay holds."""
        restored = self.tarvo_point(reference, doubled, factor, channel, (), env)
        rate, samples = read_floats(doubled)
        second = self.path("tarvo%d-%s-locked" % (factor, channel.label()))
        sox("--no-glob", restored, *FLOAT, "--no-glob", second, "trim",
            "%.6f" % (len(samples) / 2 / rate))
        return second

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



def run_bench(args, voices, work):
    bench = Bench(args, work)
    features = args.features
    factors = args.factors
    points = plan(args)
    modes = FREEDV_MODES if args.freedv else []
    full = not args.quick and not args.only
    # Beside the channel points of every system: the receiver without frequency correction on
    # the mistuning points (where the build has the correction), narrow SSB at each factor and
    # placement, and both systems with the speech processor at equal peak power (where the
    # build has it).
    tuning = tuning_plan() if full and features.afc else []
    narrow = narrow_plan() if full else []
    placements = NARROW_LOWEST if full else []
    processed = (processor_plan(args.only == "processor", args.seed)
                 if (full or args.only == "processor") and features.processor else [])
    # The noise after the receiver is measured on tarvo's receive pass with the correction
    # off (scoring.receiver_snrs): a linear receiver, so one output against the other.
    noise = noise_plan(args.quick) if features.afc and not args.only else []
    senders = len(factors) + len(modes)
    per_voice = (senders + len(points) * (1 + senders) + len(factors) * len(tuning)
                 + len(factors) * len(placements) * (1 + len(narrow))
                 + (len(factors) + 1) * (1 + len(processed))
                 + len(factors) * (1 + len(tuning) if tuning else 0)
                 + len(factors) * len(noise))
    if not processed:
        per_voice -= len(factors) + 1
    total = len(voices) * per_voice
    progress = Progress(total, "channel")
    scheduler = Scheduler(args.jobs, progress)
    results = []   # dicts: voice, experiment, system, channel, output; once scored stoi,
                   # estoi, delay (and rx_snr for the SNR points of linear receivers)
    failures = []
    transmissions = {}   # (voice, system) -> its transmission, for the spectra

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

    def sent(stem, reference, system, point, setting, chosen=None, receiving=None):
        """Once system's transmission of a voice is made: its points through every channel
        (or the chosen ones), each received by point(reference, transmission, setting,
        channel, *receiving)."""
        def done(transmission):
            if isinstance(transmission, BenchError):
                failures.append("%s, %s: the transmit pass failed: %s"
                                % (stem, system, transmission))
                for _ in (points if chosen is None else chosen):
                    progress.step()
                return
            transmissions.setdefault((stem, system), transmission)
            for experiment, channel in (points if chosen is None else chosen):
                scheduler.submit(point, reference, transmission, setting, channel,
                                 *(receiving or ()),
                                 then=record(stem, experiment, system, channel))
        return done

    def tarvo_sent(stem, reference, system, factor, env):
        """tarvo's transmission received with env on each of the tuning points."""
        def point(reference, transmission, factor, channel):
            return bench.tarvo_point(reference, transmission, factor, channel, (), env)
        return point

    for stem, source in voices:
        voice, reference, ssb_tx = bench.prepare(source, stem)
        references[stem] = reference
        transmissions[(stem, "SSB")] = ssb_tx
        for factor in factors:
            system = "tarvo %d" % factor
            normal = sent(stem, reference, system, bench.tarvo_point, factor)
            without = tarvo_sent(stem, reference, system, factor, {"SNDTOOLS_AFC": "off"})
            uncorrected = sent(stem, reference, system + ", AFC off", without, factor,
                               tuning + noise)

            locked = sent(stem, reference, system + LOCKED, bench.tarvo_locked_point, factor,
                          tuning)

            def both(transmission, normal=normal, uncorrected=uncorrected, locked=locked):
                normal(transmission)
                if tuning or noise:
                    uncorrected(transmission)
                if tuning:
                    if not isinstance(transmission, BenchError):
                        scheduler.submit(bench.lead_in, transmission, then=locked, first=True)
                    else:
                        progress.step()
                        locked(transmission)
            scheduler.submit(bench.transmit, voice, factor, then=both, first=True)
            if processed:
                scheduler.submit(bench.transmit, voice, factor, (),
                                 {"SNDTOOLS_PROCESSOR": "on"},
                                 then=sent(stem, reference, system + ", processor",
                                           bench.tarvo_point, factor, processed), first=True)
            for lowest in placements:
                band = narrow_band(factor, lowest)
                scheduler.submit(bench.narrow_transmit, voice, factor, lowest,
                                 then=sent(stem, reference, "SSB %s" % band,
                                           bench.narrow_point, band, narrow), first=True)
        for mode in modes:
            scheduler.submit(bench.freedv_transmit, voice, mode,
                             then=sent(stem, reference, "FreeDV " + mode, bench.freedv_point,
                                       mode), first=True)
        for experiment, channel in points:
            scheduler.submit(bench.ssb_point, reference, ssb_tx, channel,
                             then=record(stem, experiment, "SSB", channel))
        if processed:
            scheduler.submit(bench.processed_ssb, ssb_tx,
                             then=sent(stem, reference, "SSB, processor",
                                       lambda r, tx, _, c: bench.ssb_point(r, tx, c), None,
                                       processed), first=True)
    scheduler.run()
    linear = [r for r in results if r["experiment"] == "noise"]
    results[:] = [r for r in results if r["experiment"] != "noise"]
    score(bench.bin, args.jobs, results, references, failures, features.voice_bands, linear)
    # With and without the processor: each transmission's peak-to-average ratio and band.
    spectra = {}
    if processed:
        plain = ["SSB"] + ["tarvo %d" % f for f in factors]
        wanted = set(plain + [x + ", processor" for x in plain])
        for (stem, system), path in transmissions.items():
            if system in wanted:
                got = transmission_figures(bench.bin, path, nominal_band(system))
                if got:
                    spectra[(stem, system)] = got
    return results, failures, spectra


def run_sweep(args, voices, work):
    """tarvo's grain settings per factor, transmit and receive apart: each setting on both
    stations, on the transmitting one only (the receiver at the defaults) and on the
    receiving one only (the transmitter at the defaults), with no channel and at 0 dB; then
    every pair of the PAIR_BEST best transmitter settings and the PAIR_BEST best receiver
    settings of those (reporting.best_sides), on the same transmissions."""
    bench = Bench(args, work)
    settings = [(p, w) for p in args.periods for w in args.windows]
    if DEFAULT_SETTING not in settings:
        settings.append(DEFAULT_SETTING)
    channels = [("clean", Channel()), ("0 dB", Channel(snr=SWEEP_SNR, power="average"))]
    # Per voice and factor: one transmit pass per setting, and on each transmission the
    # receive passes at the same setting and at the defaults (once for the defaults' own);
    # on the defaults' transmission a receive pass per setting.
    per_factor = len(settings) * (1 + 2 * len(channels)) + (len(settings) - 1) * len(channels)
    total = len(voices) * len(args.factors) * per_factor
    progress = Progress(total, "sweep")
    scheduler = Scheduler(args.jobs, progress)
    figures = {}   # (stem, factor, tx setting, rx setting) -> {channel name: (stoi, estoi)}
    notes = []

    def text(setting):
        return "/period=%d /window=%g" % setting

    def options(setting):
        return ("/period=%d" % setting[0], "/window=%g" % setting[1])

    def received(key, name):
        def done(result):
            if isinstance(result, BenchError):
                notes.append("%s factor %d, transmit %s, receive %s, %s: skipped, %s"
                             % (key[0], key[1], text(key[2]), text(key[3]), name, result))
            else:
                figures.setdefault(key, {})[name] = result[:2]
        return done

    def receive_all(stem, factor, tx, narrow, reference, receivers):
        for rx in receivers:
            for name, channel in channels:
                scheduler.submit(bench.tarvo_figures, reference, narrow, factor, channel,
                                 options(rx), then=received((stem, factor, tx, rx), name))

    def transmitted(stem, factor, tx, reference):
        receivers = [tx] if tx == DEFAULT_SETTING else [tx, DEFAULT_SETTING]
        if tx == DEFAULT_SETTING:
            receivers += [s for s in settings if s != DEFAULT_SETTING]

        def done(narrow):
            if isinstance(narrow, BenchError):
                notes.append("%s factor %d %s: skipped, %s" % (stem, factor, text(tx), narrow))
                # Its receive passes will not run: count them as done.
                for _ in range(len(receivers) * len(channels)):
                    progress.step()
                return
            sent[(stem, factor, tx)] = (narrow, reference)
            receive_all(stem, factor, tx, narrow, reference, receivers)
        return done

    sent = {}   # (stem, factor, tx setting) -> (its transmission, the voice's reference)

    for stem, source in voices:
        voice, reference, _ = bench.prepare(source, stem)
        for factor in args.factors:
            for tx in settings:
                scheduler.submit(bench.transmit, voice, factor, options(tx),
                                 then=transmitted(stem, factor, tx, reference), first=True)
    scheduler.run()
    # Then the pairs: each of the best transmitter settings with each of the best receiver
    # settings, on every voice, where not already run.
    stems = [stem for stem, _ in voices]
    pairs = []
    for factor in args.factors:
        txs, rxs = best_sides(figures, stems, factor, settings, PAIR_BEST)
        pairs += [(stem, factor, tx, rx) for tx in txs for rx in rxs for stem in stems
                  if tx != rx and (stem, factor, tx, rx) not in figures
                  and (stem, factor, tx) in sent]
    progress = Progress(len(pairs) * len(channels), "pairs")
    scheduler = Scheduler(args.jobs, progress)
    for stem, factor, tx, rx in pairs:
        narrow, reference = sent[(stem, factor, tx)]
        receive_all(stem, factor, tx, narrow, reference, [rx])
    scheduler.run()
    return figures, notes
