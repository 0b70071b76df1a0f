#!/usr/bin/env python3
"""Soak: an hour of audio through the file exchange of a real tarvo, checked
byte for byte against the engine run from memory, with tarvo's memory watched.

Build and run (not part of the test run; it takes a few minutes):
  cmake -S . -B build-bench -DTARVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
  cmake --build build-bench -j --target tarvo soak_reference
  bench/soak.py                      # one hour of audio, receive then transmit
  bench/soak.py --minutes 5 --direction rx --build build-bench

For each direction a fresh tarvo runs one pass with its default settings,
driven through pipes. Inside this script a capture stand-in delivers the
stream as files of random sizes (1 to 8192 bytes, odd ones too), each written
under the staging name and renamed to audio/in.dat once tarvo has taken the
last; a playback stand-in takes audio/out.dat after a random delay of 0 to
20 ms and appends it to the collected output. When the input is used up and
the output has drained, "q" ends the pass. The collected output must be byte
for byte the start of soak_reference's output over the same stream, which is
all the output the engine can make from it. tarvo's pass ends at the first
fill of the input buffer that falls short of `need` samples, so, depending on
where the last files end, its output may stop short of that by the output of
up to need - keep input samples and one grain; the shortfall is reported and
checked against that bound. tarvo's VmRSS is read every second while the pass
runs. Exit status 0 when every check held.
"""

import argparse
import array
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from tarvokit.file_pass import COME_AND_GO, FilePassError, drain_events, watch_directories  # noqa: E402
from tarvokit.processes import resident_kib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BASE_RATE = 11025
# Capture decimation per direction with the default factor 3: receive takes
# the narrow band at 12, transmit the voice band at 4.
DIRECTIONS = {"rx": ("/rx", 12), "tx": ("/tx", 4)}
MAX_FILE = 8192
MAX_DELAY = 0.020
STALL_SECONDS = 5.0

class DirectoryEvents:
    """Wakes the loop when a file in the exchange directory changes, by inotify; without it
    the loop's timeout alone paces it."""

    def __init__(self, path):
        try:
            self.fd = watch_directories(path, mask=COME_AND_GO)
        except (FilePassError, OSError, AttributeError):
            self.fd = -1

    def wait(self, timeout):
        if self.fd < 0:
            time.sleep(min(timeout, 0.001))
            return
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0.0))
        if ready:
            drain_events(self.fd)

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)


def make_stream(samples, rng):
    """Random complex samples in segments of changing level: full scale (the
    engine clips), and 4, 16 and 256 times quieter."""
    out = array.array("h")
    segment = 8192
    for start in range(0, 2 * samples, segment):
        values = array.array("h", rng.randbytes(2 * min(segment, 2 * samples - start)))
        shift = rng.choice((0, 2, 4, 8))
        if shift:
            values = array.array("h", (v >> shift for v in values))
        out.extend(values)
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def run_reference(reference, stream_path, option, work):
    out_path = os.path.join(work, "reference.dat")
    result = subprocess.run([reference, stream_path, out_path, option], capture_output=True,
                            text=True, check=True)
    fields = dict(item.split("=") for item in result.stdout.split())
    return out_path, {k: int(v) for k, v in fields.items()}


def soak(direction, args, work):
    option, decimation = DIRECTIONS[direction]
    rng = random.Random(f"{args.seed}-{direction}")
    input_samples = args.minutes * 60 * BASE_RATE // decimation
    began = time.monotonic()
    stream = make_stream(input_samples, rng)
    stream_path = os.path.join(work, "stream.dat")
    with open(stream_path, "wb") as f:
        f.write(stream)
    reference_path, geometry = run_reference(args.reference, stream_path, option, work)
    reference_bytes = os.path.getsize(reference_path)
    prepared = time.monotonic() - began

    # The exchange directory and the sound tools, which here do nothing but
    # return: the stand-ins in this script do their work.
    audio = os.path.join(work, "audio")
    os.mkdir(audio)
    bindir = os.path.join(work, "bin")
    os.mkdir(bindir)
    for tool in ("sndinput", "sndoutpt"):
        path = os.path.join(bindir, tool)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
    in_file, in_stage = os.path.join(audio, "in.dat"), os.path.join(audio, "in.tmp")
    out_file = os.path.join(audio, "out.dat")

    events = DirectoryEvents(audio)
    console = open(os.path.join(work, "console.txt"), "wb")
    reference = open(reference_path, "rb")
    started = time.monotonic()
    tarvo = subprocess.Popen([args.tarvo, option], cwd=work, env=env, stdin=subprocess.PIPE,
                             stdout=console, stderr=subprocess.STDOUT)
    delivered = files_in = files_out = collected = 0
    mismatch_at = None
    partial_files = 0
    take_at = None
    rss = []  # KiB, once a second while the pass runs
    rss_start = None
    next_sample = started
    last_progress = started
    ended_early = None
    try:
        while True:
            now = time.monotonic()
            if tarvo.poll() is not None:
                ended_early = f"tarvo ended by itself with status {tarvo.returncode}"
                break
            if now >= next_sample:
                value = resident_kib(tarvo.pid)
                if value is not None and rss_start is not None:
                    rss.append(value)
                next_sample += 1.0
            # Capture: the next file, once the last one has been taken.
            if delivered < len(stream) and not os.path.exists(in_file):
                size = rng.randint(1, MAX_FILE)
                with open(in_stage, "wb") as f:
                    f.write(stream[delivered:delivered + size])
                os.rename(in_stage, in_file)
                delivered = min(len(stream), delivered + size)
                files_in += 1
                last_progress = now
                if files_in == 2 and rss_start is None:
                    rss_start = resident_kib(tarvo.pid)  # the pass is under way
            # Playback: a published file is taken after a random delay.
            if take_at is None and os.path.exists(out_file):
                take_at = now + rng.uniform(0.0, MAX_DELAY)
            if take_at is not None and now >= take_at:
                with open(out_file, "rb") as f:
                    data = f.read()
                os.unlink(out_file)
                take_at = None
                files_out += 1
                partial_files += len(data) % 4 != 0
                expected = reference.read(len(data))
                if mismatch_at is None and data != expected:
                    first = next((i for i, (a, b) in enumerate(zip(data, expected)) if a != b),
                                 min(len(data), len(expected)))
                    mismatch_at = collected + first
                collected += len(data)
                last_progress = now
            input_used = delivered == len(stream) and not os.path.exists(in_file)
            if input_used and take_at is None and not os.path.exists(out_file):
                if collected >= reference_bytes or now - last_progress > STALL_SECONDS:
                    break
            timeout = min(0.05, next_sample - now)
            if take_at is not None:
                timeout = min(timeout, take_at - now)
            events.wait(timeout)
        rss_end = resident_kib(tarvo.pid)
        streamed = time.monotonic() - started
        status = None
        if ended_early is None:
            tarvo.stdin.write(b"q")
            tarvo.stdin.flush()
            status = tarvo.wait(timeout=30)
        left = sorted(os.listdir(audio))
    finally:
        if tarvo.poll() is None:
            tarvo.kill()
            tarvo.wait()
        events.close()
        console.close()
        reference.close()

    with open(os.path.join(work, "console.txt"), "rb") as f:
        console_text = f.read().decode("utf-8", errors="replace")
    shortfall = (reference_bytes - collected) // 4
    g = geometry
    most_short = -(-(g["need"] - g["keep"] + g["taps"]) * g["hop_out"] // g["hop_in"])
    identical = mismatch_at is None and collected <= reference_bytes
    checks = {
        "byte-identical prefix of the reference": identical,
        f"shortfall within {most_short} samples (need - keep inputs and a grain)":
            0 <= shortfall <= most_short,
        "every output file whole samples": partial_files == 0,
        "all input taken": delivered == len(stream),
        "normal end after q (status 0)": status == 0 and ended_early is None,
        "exchange directory empty after the pass": not left,
    }
    rss_values = [v for v in [rss_start, *rss, rss_end] if v is not None]
    report = {
        "direction": direction,
        "audio minutes": args.minutes,
        "input samples": len(stream) // 4,
        "input files": files_in,
        "output samples checked": collected // 4,
        "reference output samples": reference_bytes // 4,
        "shortfall (samples)": shortfall,
        "output files": files_out,
        "first mismatch at byte": mismatch_at,
        "VmRSS start/max/end KiB": (rss_start, max(rss_values, default=None), rss_end),
        "VmRSS readings": len(rss_values),
        "preparation s": round(prepared, 1),
        "wall time s": round(streamed, 1),
        "real-time factor": round(args.minutes * 60 / streamed, 1) if streamed else None,
    }
    for name, value in report.items():
        print(f"  {name}: {value}")
    for name, ok in checks.items():
        print(f"  [{'ok' if ok else 'FAILED'}] {name}")
    if ended_early:
        print(f"  {ended_early}; console: {console_text[-300:]!r}")
    if left:
        print(f"  left in audio/: {left}")
    return all(checks.values())


def main():
    build = os.path.join(HERE, "..", "build-bench")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=int, default=60, help="minutes of audio (default 60)")
    parser.add_argument("--direction", choices=("rx", "tx", "both"), default="both")
    parser.add_argument("--build", default=build, help="build directory (default build-bench)")
    parser.add_argument("--tarvo", help="tarvo binary (default BUILD/tarvo)")
    parser.add_argument("--reference", help="soak_reference (default BUILD/bench/soak_reference)")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--keep", action="store_true", help="keep the work directories")
    args = parser.parse_args()
    args.tarvo = os.path.abspath(args.tarvo or os.path.join(args.build, "tarvo"))
    args.reference = os.path.abspath(args.reference or
                                     os.path.join(args.build, "bench", "soak_reference"))
    for program in (args.tarvo, args.reference):
        if not os.access(program, os.X_OK):
            parser.error(f"{program} is not built")

    all_ok = True
    for direction in (("rx", "tx") if args.direction == "both" else (args.direction,)):
        work = tempfile.mkdtemp(prefix=f"tarvo-soak-{direction}-")
        print(f"{direction}: {work}", flush=True)
        try:
            all_ok &= soak(direction, args, work)
        finally:
            if not args.keep:
                shutil.rmtree(work, ignore_errors=True)
    print("soak passed" if all_ok else "soak FAILED")
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
