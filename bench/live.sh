#!/usr/bin/env bash
# The chain live: end-to-end latency, processor time and dropouts of tarvo with both real tools
# on two sound devices, next to sox doing a pitch shift through the same devices.
#
# Starts a private PulseAudio server (user mode, its own runtime directory, state and socket in
# a temporary directory, no real-time scheduling; stopped by its pid at the end, also on
# failure) with two devices that the tools reach through ALSA's pulse plugin: live_radio and
# live_headset, each capturing one sink's monitor and playing into that sink; one recording of
# the server's stereo mix holds both sinks sample-aligned (tests/live/livelib.py has the
# layout). Makes SECONDS of speech with espeak-ng (phrases peaking at -3 dBFS, 1.2 s pauses)
# and, for receive, a narrow-band signal from it by one transmit pass of the real chain on
# files; both get a white noise floor at -60 dBFS. Then, for each direction, RUNS times:
#   chain  tarvo /tx (/rx) with both built tools on PATH and SNDTOOLS_LOG=1, SNDTOOLS_VOICE_DEVICE
#          and SNDTOOLS_RADIO_DEVICE naming the two devices: the speech is played into the
#          headset (the narrow band into the radio), the output comes out on the other side.
#   sox    the same with `sox --buffer 512 -t alsa IN -t alsa OUT pitch -1902` in place of the
#          chain (256-sample buffers, about the tools' 20 ms periods; with sox's default
#          buffer of 8192 bytes its latency is nearer 2 s and erratic), in both directions.
# and prints one row each:
#   latency  device in -> device out, in ms: for each burst of speech, the lag at which the
#            output's envelope (RMS of 5 ms frames) best matches the input's, by normalized
#            cross-correlation of the envelopes (the band changes, the envelope stays); the
#            median and the range over the bursts. "onset": the median delay from a burst's
#            onset in the input to the output's (the first frame above 25 dB below its loud
#            frames).
#   CPU      utime + stime from /proc over the run (from both tools running to the end of the
#            tail after the input), in % of one core: tarvo, sndinput, sndoutpt (or sox), and
#            the sound server.
#   logs     from the tools' logs: device overruns (sndinput) and underruns (sndoutpt);
#            "lost" samples or periods dropped inside the tools; "dry" how often the playback
#            queue ran dry, "cut ms" how much of its oldest audio it cut to hold its latency.
#   gaps     runs of 10 ms or more of digital silence in the output while the (noisy) input
#            played, and their total length: a dropout anywhere on the way.
#   bare     right after each chain run, the bare sound I/O of the same direction on the same
#            server for the same seconds: parec --latency-msec=20 from the input side's capture
#            device and pacat --latency-msec=60 into the output side's playback device, both at
#            11025 Hz mono (the tools' format), their utime + stime from /proc; a row "bare"
#            with the chain's sum (tarvo + sndinput + sndoutpt), the bare sum and chain / bare.
#            In alsa mode too the bare I/O goes to the server's own devices (radio.monitor,
#            headset, ...) by parec and pacat, not through ALSA's pulse plugin.
#
#   wake-ups right after each bare row, each program's wake-ups per second over the run (its
#            threads' voluntary context switches: each a wait that blocked and woke again),
#            the chain's three and the bare I/O's two,
#            and the capture files sndinput published per second (its log's count over the
#            seconds of the input, the tail and the half second before the meter starts).
#
# LIVE_EXCHANGE=DIR puts the files tarvo and the tools exchange (tarvo's audio/, a symlink, and
# the tools' run directory) in a directory of their own under DIR, e.g. /dev/shm for a tmpfs;
# by default they live in the bench's temporary directory with everything else.
#
# DEVICES "pulse" has the tools open the server's sources and sinks themselves (pulse:SOURCE,SINK)
# instead of going through ALSA; sox always goes through ALSA.
#
# Usage: bench/live.sh [BUILD_DIR] [SECONDS] [RUNS] [alsa|pulse]   (defaults: build, 60, 3, alsa)
#   LIVE_MODES="tx" (or "rx") runs one direction only, LIVE_SOX=0 leaves sox's rows out.
# Needs: pulseaudio, pulseaudio-utils, libasound2-plugins, espeak-ng, sox, python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
seconds=${2:-60}
runs=${3:-3}
devices=${4:-alsa}
case $devices in alsa|pulse) ;; *) echo "live.sh: DEVICES is alsa or pulse" >&2; exit 2;; esac
. "$root/bench/needs.sh"
needs_built live.sh "$build" tarvo sndinput sndoutpt
needs_commands live.sh pulseaudio pacat parec pactl espeak-ng sox python3

PYTHONPATH="$root/tests/live:$root/python" PYTHONDONTWRITEBYTECODE=1 \
  exec python3 - "$build" "$seconds" "$runs" "$devices" <<'PY'
import os, re, shutil, signal, sys, tempfile
import livelib

build, seconds, runs, devices = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
tarvo = os.path.join(build, "tarvo")
SOX = (["--buffer", "512"], ["pitch", "-1902"])
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # clean up as on Ctrl+C


def note(text):
    print(text, file=sys.stderr, flush=True)


def figure(value, digits=0):
    return "-" if value is None else f"{value:.{digits}f}"


COLUMNS = ("{:>3}  {:<6} {:>7} {:>11} {:>6}  {:>6} {:>8} {:>8} {:>6} {:>6}"
           "  {:>8} {:>9} {:>4} {:>4} {:>6}  {:>5} {:>5}")
HEADER = (" " * 40 + "CPU % of one core".ljust(40) + "tools' logs".ljust(37) + "output gaps\n"
          + COLUMNS.format("run", "what", "latency", "[min-max]", "onset", "tarvo", "sndinput",
                           "sndoutpt", "sox", "server", "overruns", "underruns", "lost", "dry",
                           "cut ms", "count", "ms"))


def row(run, program, result, analysis):
    cpu = result.cpu
    losses = livelib.losses(result.counts)
    def total(keep):
        picked = [v for k, v in losses.items() if keep(k)]
        return sum(picked) if picked else None
    span = (f"[{min(analysis.delays):.0f}-{max(analysis.delays):.0f}]"
            if analysis.delays else "-")
    print(COLUMNS.format(
        run, program, figure(analysis.latency), span, figure(analysis.onset),
        *(figure(cpu.get(name), 2) for name in ("tarvo", "sndinput", "sndoutpt", "sox", "server")),
        figure(total(lambda k: "overrun" in k)), figure(total(lambda k: "underrun" in k)),
        figure(total(lambda k: "overrun" not in k and "underrun" not in k)),
        figure(result.counts.get("times the queue ran dry")),
        figure(livelib.queue_cut_ms(result.logs)), len(analysis.gaps),
        f"{analysis.gap_ms:.0f}"), flush=True)


work = tempfile.mkdtemp(prefix="tarvo-live-")
exchange = livelib.exchange_root()
server = livelib.SoundServer(os.path.join(work, "pulse"))
try:
    server.start()
    note(f"live.sh: private sound server pid {server.pid} at {server.socket}")
    voice, inputs = livelib.pass_inputs(work, seconds, tarvo, build)
    radio, voice_side = livelib.DEVICES[devices]
    print(f"Live chain through a private PulseAudio, {len(voice) / livelib.RATE:.0f} s of "
          f"speech per run, latency in ms; tools on SNDTOOLS_RADIO_DEVICE={radio} "
          f"SNDTOOLS_VOICE_DEVICE={voice_side}; sox as: sox {' '.join(SOX[0])} -t alsa IN "
          f"-t alsa OUT {' '.join(SOX[1])}")
    modes = os.environ.get("LIVE_MODES", "tx rx").split()
    with_sox = os.environ.get("LIVE_SOX", "1") != "0"
    for mode, title in (("tx", "transmit: tarvo /tx, headset microphone -> radio"),
                        ("rx", "receive: tarvo /rx, radio -> headset earphones")):
        if mode not in modes:
            continue
        print(f"\n{title}")
        print(HEADER)
        queue_lines = []
        for run in range(1, runs + 1):
            note(f"live.sh: {mode} run {run}/{runs}: chain")
            chain = livelib.live_pass(server, tarvo, build, os.path.join(work, f"{mode}{run}"),
                                      mode, inputs[mode], devices=devices,
                                      exchange=exchange)
            chain_analysis = livelib.Analysis(chain.recording)
            row(run, "chain", chain, chain_analysis)
            note(f"live.sh: {mode} run {run}/{runs}: bare I/O")
            bare, bare_wakeups = livelib.bare_pass(server, os.path.join(work, f"{mode}{run}bare"), mode,
                                     inputs[mode])
            chain_sum = sum(chain.cpu.get(n) or 0 for n in ("tarvo", "sndinput", "sndoutpt"))
            bare_sum = sum(v or 0 for v in bare.values())
            ratio = f"{chain_sum / bare_sum:.2f}" if bare_sum > 0 else "-"
            print(f"{run:>3}  bare   parec {figure(bare.get('parec'), 2)} + pacat "
                  f"{figure(bare.get('pacat'), 2)} = {bare_sum:.2f} %; chain {chain_sum:.2f} %; "
                  f"chain / bare {ratio}", flush=True)
            print(f"{run:>3}  wake-ups per second: " + ", ".join(
                f"{name} {figure(chain.wakeups.get(name))}"
                for name in ("tarvo", "sndinput", "sndoutpt")) + "; bare: " + ", ".join(
                f"{name} {figure(bare_wakeups.get(name))}" for name in ("parec", "pacat")),
                flush=True)
            # sndinput's last count of files published, over its time: the seconds the input
            # plays, the pass's tail and the half second before the meter starts.
            published = chain.counts.get("files published")
            span = seconds + 3.0
            print(f"{run:>3}  capture files per second: "
                  f"{figure(None if published is None else published / span, 1)}", flush=True)
            # The playback queue's own account of its level, as its log gives it at the end.
            said = re.findall(r"sndoutpt\[\d+\]: (queue: low point.*)", chain.logs)
            if said:
                queue_lines.append(f"run {run} sndoutpt: {said[-1]}")
            if not with_sox:
                continue
            note(f"live.sh: {mode} run {run}/{runs}: sox")
            sox = livelib.sox_pass(server, os.path.join(work, f"{mode}{run}sox"), mode,
                                   inputs[mode], SOX[1], options=SOX[0])
            row(run, "sox", sox, livelib.Analysis(sox.recording))
        print(f"({len(chain_analysis.bursts)} bursts of speech per run)")
        for line in queue_lines:
            print(line)
finally:
    server.stop()
    shutil.rmtree(work, ignore_errors=True)
    if exchange:
        shutil.rmtree(exchange, ignore_errors=True)
PY
