"""The channel bench's command line: the voices, the bench or the grain sweep, and where
their table, CSV and plots go."""

import argparse
import os
import shutil
import sys
import tempfile
import time

from . import __doc__ as DESCRIPTION
from .commands import BenchError
from .experiments import BAND, BASE_RATE, FREQ, SWEEP_PERIODS, SWEEP_WINDOWS
from .features import features_of
from .reporting import plot_voice, summary_table, sweep_table, voice_table, write_csv
from .runs import run_bench, run_sweep
from .sound import read_floats
from .voices import join_recordings

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def freedv_program(bin_dir):
    """The build's freedv_pass, or None where it was not built."""
    program = os.path.join(bin_dir, "freedv_pass")
    return program if os.access(program, os.X_OK) else None


def voice_list(files, recorded=()):
    """(stem, path) for the bundled voice, the recorded voices and each file given, stems
    made unique."""
    voices, seen = [], {}
    paths = [(None, os.path.join(TOP, "samples", "voice.wav"))] + list(recorded) + \
        [(None, f) for f in files]
    for given_stem, path in paths:
        if not os.path.isfile(path):
            raise BenchError("no such file: " + path)
        stem = given_stem or os.path.splitext(os.path.basename(path))[0]
        seen[stem] = seen.get(stem, 0) + 1
        if seen[stem] > 1:
            stem += "-%d" % seen[stem]
        voices.append((stem, os.path.abspath(path)))
    return voices


def seconds_of(path):
    rate, samples = read_floats(path)
    return len(samples) / rate


def number_list(kind):
    def parse(text):
        try:
            return [kind(v) for v in text.split(",") if v.strip()]
        except ValueError:
            raise argparse.ArgumentTypeError("a comma-separated list of numbers, not " + text)
    return parse


def main():
    parser = argparse.ArgumentParser(prog="channel_bench",
                                     description=DESCRIPTION.splitlines()[0])
    parser.add_argument("files", nargs="*", help="further voices (WAV), besides the bundled")
    parser.add_argument("--bin-dir", required=True, help="directory of tarvo and its tools")
    parser.add_argument("--out", default="out/channel", help="output directory")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--quick", action="store_true",
                        help="0 and +10 dB, average power, factor 3, no plots")
    parser.add_argument("--only", choices=("processor",),
                        help="processor: only the speech processor's experiments (no channel "
                             "and equal peak power, without and with it, the transmissions' "
                             "figures, and its gain at the low SNRs beside its scatter over "
                             "further noise seeds), no plots")
    parser.add_argument("--sweep", action="store_true",
                        help="the grain sweep instead of the channel bench")
    parser.add_argument("--seed", type=int, default=1, help="noise and fading seed")
    parser.add_argument("--factors", type=number_list(int), help="default 2,3,4 (3 if quick)")
    parser.add_argument("--periods", type=number_list(int), help="sweep's /period values")
    parser.add_argument("--windows", type=number_list(float), help="sweep's /window values")
    parser.add_argument("--no-freedv", action="store_true",
                        help="leave FreeDV out even where the build has freedv_pass")
    parser.add_argument("--voices", choices=("all", "bundled"),
                        help="all: the bundled voice and the recorded ones joined from "
                             "codec2-examples and asterisk-core-sounds-en-wav (the default but "
                             "with --quick); bundled: that alone")
    parser.add_argument("--keep", action="store_true",
                        help="keep every intermediate sound file in OUT/work")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs needs a number from 1")
    if args.only and (args.quick or args.sweep):
        parser.error("--only goes with neither --quick nor --sweep")
    args.bin_dir = os.path.abspath(args.bin_dir)
    args.freedv = None
    args.factors = args.factors or ([3] if args.quick else [2, 3, 4])
    args.periods = args.periods or ([16, 24] if args.quick else SWEEP_PERIODS)
    args.windows = args.windows or ([1.25, 1.5] if args.quick else SWEEP_WINDOWS)
    for program in ("tarvo", "sndinput", "sndoutpt", "tarvo-measure", "tarvo-channel"):
        if not os.access(os.path.join(args.bin_dir, program), os.X_OK):
            raise BenchError("%s is missing in %s" % (program, args.bin_dir))

    args.voices = args.voices or ("bundled" if args.quick else "all")
    args.features = features_of(args.bin_dir)

    started = time.monotonic()
    os.makedirs(args.out, exist_ok=True)
    if args.keep:
        work = os.path.join(args.out, "work")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    else:
        work = tempfile.mkdtemp(prefix="tarvo-channel-")
    try:
        recorded = join_recordings(work, BASE_RATE) if args.voices == "all" else []
        voices = voice_list(args.files, recorded)
        if args.sweep:
            figures, notes = run_sweep(args, voices, work)
            text = sweep_table(figures, notes, voices, args)
            table = os.path.join(args.out, "sweep.txt")
            files = [table]
        else:
            # FreeDV only in the full bench, and only where the build has freedv_pass.
            args.freedv = (None if args.quick or args.only or args.no_freedv
                           else freedv_program(args.bin_dir))
            if not args.quick and not args.only and not args.freedv and not args.no_freedv:
                sys.stderr.write("channel: FreeDV left out (no freedv_pass in the build: it is "
                                 "built where pkg-config finds codec2, Debian libcodec2-dev)\n")
            results, failures, spectra = run_bench(args, voices, work)
            sections = [
                "Channel bench: STOI and ESTOI of each system against the clean voice through "
                "the SSB filter (sox sinc %s: Kaiser-windowed linear-phase FIR, 6 dB points at "
                "300 and 2700 Hz). SSB: that filter, the channel, the same filter. tarvo: one "
                "transmit pass on the clean voice, the channel, the same filter, one receive "
                "pass (centre %s Hz). FreeDV (where built): freedv_pass tx on the clean voice at "
                "8000 Hz, the channel, the same filter, freedv_pass rx. Every received signal "
                "is set to a -1 dBFS peak. Every file between the steps is 32-bit float but for "
                "sndoutpt's, which writes 16 bits." % (BAND, FREQ), ""]
            if not args.quick:
                sections += ["Left out: " + n for n in args.features.notes] + [""]
            for stem, _ in voices:
                seconds = seconds_of(os.path.join(work, stem + "-input.wav"))
                sections.append(voice_table(results, stem, seconds, args, spectra))
            if not args.quick and len(voices) > 1:
                sections.append(summary_table(results, voices, args))
            if failures:
                sections += ["Failed passes:"] + ["  " + f for f in sorted(failures)] + [""]
            text = "\n".join(sections)
            table = os.path.join(args.out, "table.txt")
            write_csv(os.path.join(args.out, "results.csv"), results)
            files = [table, os.path.join(args.out, "results.csv")]
            if not args.quick and not args.only:
                try:
                    for stem, _ in voices:
                        files += plot_voice(results, stem, args, args.out, spectra)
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
    # Every failure is one line: the bench's own, a file it cannot read or write (a full disk
    # among them), and whatever else ends the run.
    try:
        sys.exit(main())
    except BenchError as error:
        sys.stderr.write("channel: %s\n" % error)
        sys.exit(1)
    except OSError as error:
        sys.stderr.write("channel: %s\n" % error)
        sys.exit(1)
    except Exception as error:
        sys.stderr.write("channel: %s: %s\n" % (type(error).__name__, error))
        sys.exit(1)
