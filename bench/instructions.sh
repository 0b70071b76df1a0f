#!/usr/bin/env bash
# Instructions per second of audio of tarvo, sndinput and sndoutpt in the live chain, and the
# share of one Raspberry Pi 3 and Pi 4 core they would take.
#
# The workload is the live chain of bench/live.sh: a private PulseAudio (tests/live/livelib.py)
# with a radio and a headset device, the tools on them by their pulse: names, SECONDS of
# speech (phrases at -3 dBFS, 1.2 s pauses, a -60 dBFS noise floor) played into the input
# side in real time; for receive the narrow band made from it by one transmit pass on files.
# For each direction:
#   user    the three programs run under valgrind's callgrind (wrappers on PATH, so tarvo
#           starts the tools through them); once both tools run and have settled, their counts
#           are zeroed (callgrind_control -z), the speech is played, and after a short tail
#           they are dumped (-d): instructions executed in user space, all threads, over that
#           stretch of wall time, divided by its seconds. Callgrind slows each program some
#           50 times; the row says whether the tools' logs saw any overrun, underrun or loss,
#           for figures from a chain that kept up.
#   kernel  callgrind sees no kernel instructions, and the machine's counters may not be
#           there (perf stat -e instructions says "not supported" in a virtual machine), so
#           the kernel's share comes from a native run of the same pass: stime / utime from
#           /proc, which turns into kernel instructions at the same instructions per cycle as
#           user space (an estimate: system calls run at a lower IPC, so this leans low).
# Then, from the sum of user and kernel instructions, the share of one core:
#   Pi 3  Cortex-A53 at 1.2 GHz, PI3_IPC instructions per cycle (default 0.8)
#   Pi 4  Cortex-A72 at 1.5 GHz, PI4_IPC instructions per cycle (default 1.5)
# the low ends of the IPC measured on typical integer code (A53, dual-issue in order, 0.8-1.0;
# A72, three-wide out of order, 1.5-2); their Dhrystone figures (2.3 and 4.7 DMIPS/MHz) put
# the A72 at about twice the A53 per clock too. ARM_FACTOR (default 1.15) scales amd64's
# instruction count to arm64's: AArch64 has no memory operands, so loads and stores are
# instructions of their own, but pairs of them and fused multiply-adds are single ones; armhf
# code takes more (32-bit registers, fewer of them), say ARM_FACTOR=1.3 for a Pi on the
# 32-bit system.
#
# Usage: bench/instructions.sh [BUILD_DIR] [SECONDS]   (defaults: build, 20)
#   INSTRUCTIONS_MODES="tx" (or "rx") measures one direction only.
#   LIVE_EXCHANGE=DIR puts the files tarvo and the tools exchange (tarvo's audio/, a symlink,
#   and the tools' run directory) in a directory of their own under DIR, e.g. /dev/shm for a
#   tmpfs, as bench/live.sh does; by default they live in the bench's temporary directory.
# Needs: valgrind, pulseaudio, pulseaudio-utils, espeak-ng, sox, python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
seconds=${2:-20}
. "$root/bench/needs.sh"
needs_built instructions.sh "$build" tarvo sndinput sndoutpt
needs_commands instructions.sh valgrind callgrind_control pulseaudio pacat parec pactl espeak-ng sox python3

PYTHONPATH="$root/tests/live:$root/python" PYTHONDONTWRITEBYTECODE=1 \
  exec python3 - "$build" "$seconds" <<'PY'
import glob, os, shutil, signal, subprocess, sys, tempfile, time
import livelib
from tarvokit.processes import process_alive

build, seconds = sys.argv[1], float(sys.argv[2])
PROGRAMS = ("tarvo", "sndinput", "sndoutpt")
PI = {"Pi 3": (1.2e9, float(os.environ.get("PI3_IPC", "0.8"))),
      "Pi 4": (1.5e9, float(os.environ.get("PI4_IPC", "1.5")))}
ARM_FACTOR = float(os.environ.get("ARM_FACTOR", "1.15"))
TICKS = os.sysconf("SC_CLK_TCK")
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def note(text):
    print(text, file=sys.stderr, flush=True)


def user_system(pid):
    """utime and stime of a process in seconds, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) / TICKS, int(fields[12]) / TICKS
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def wrappers(directory, counts):
    """A directory of scripts that run each program under callgrind, its counts in counts/."""
    os.makedirs(directory)
    for name in PROGRAMS:
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec valgrind -q --tool=callgrind --dump-instr=no "
                    f"--callgrind-out-file={counts}/{name}.%p {build}/{name} \"$@\"\n")
        os.chmod(path, 0o755)


def total_instructions(counts, name, pid):
    """Ir of the whole life of pid, from the file callgrind wrote as it ended."""
    try:
        with open(f"{counts}/{name}.{pid}") as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    raise livelib.LiveError(f"callgrind wrote no count for {name} ({pid})")


def measured_pass(server, directory, mode, values, programs_dir, tarvo, counts=None,
                  tail=1.5):
    """One live pass like livelib.live_pass. Natively: per program its user and system seconds
    from the moment the speech starts to the end of its tail. Under callgrind: per program the
    instructions of its whole life. Also the losses the tools' logs count."""
    _, run_dir = livelib.exchange_dirs(directory, exchange)
    source = os.path.join(directory, "input.raw")
    livelib.write_pcm(source, values)
    env = livelib.tool_env(server, programs_dir, run_dir, "pulse")
    input_sink, _ = livelib.sides(mode)
    tools = ("sndinput", "sndoutpt")

    def pid_of(tool):
        text = livelib.read_text(os.path.join(run_dir, tool + ".pid")).strip()
        return int(text) if text.isdigit() else 0

    def logs():
        return "".join(livelib.read_text(os.path.join(run_dir, t + ".log")) for t in tools)

    with open(os.path.join(directory, "tarvo.out"), "wb") as out:
        process = subprocess.Popen([tarvo, "/" + mode], stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.STDOUT, cwd=directory, env=env)
    pids = {}
    try:
        livelib.wait_until(lambda: process.poll() is not None
                           or all(process_alive(pid_of(t)) for t in tools),
                           120, "both tools to run")
        time.sleep(5 if counts else 0.5)  # the tools' start under callgrind takes seconds
        if process.poll() is not None:
            raise livelib.LiveError("tarvo ended at the start")
        pids = {"tarvo": process.pid, **{t: pid_of(t) for t in tools}}
        before = {name: user_system(pid) for name, pid in pids.items()}
        livelib.play(server, input_sink, source, len(values) / livelib.RATE)
        time.sleep(tail)
        after = {name: user_system(pid) for name, pid in pids.items()}
        if process.poll() is not None:
            raise livelib.LiveError("tarvo ended during the pass")
        process.communicate(b"q", timeout=120)
    except livelib.LiveError as e:
        raise livelib.LiveError(f"{e}\n{logs()}") from None
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        livelib.quit_tools(programs_dir, env)
        if counts:
            # A tool under callgrind does not know itself in its pid file's process (that
            # runs valgrind), so /quit finds no instance: it is stopped by its pid instead.
            for tool in tools:
                if pids.get(tool) and process_alive(pids[tool]):
                    os.kill(pids[tool], signal.SIGTERM)
            livelib.wait_until(lambda: not any(process_alive(pids.get(t, 0)) for t in tools),
                               60, "the tools to end")
    losses = livelib.losses(livelib.log_counts(logs()))
    livelib.remove_exchange(directory)
    if counts:
        return {name: total_instructions(counts, name, pid) for name, pid in pids.items()}, losses
    return {name: tuple(b - a for a, b in zip(before[name], after[name])) for name in pids}, losses


work = tempfile.mkdtemp(prefix="tarvo-instructions-")
exchange = livelib.exchange_root()
server = livelib.SoundServer(os.path.join(work, "pulse"))
try:
    server.start()
    note(f"instructions.sh: private sound server pid {server.pid} at {server.socket}")
    _, inputs = livelib.pass_inputs(work, seconds, os.path.join(build, "tarvo"), build)
    counts = os.path.join(work, "counts")
    os.makedirs(counts)
    wrapped = os.path.join(work, "wrapped")
    wrappers(wrapped, counts)

    print(f"Live chain through a private PulseAudio (pulse: device names), "
          f"{seconds:.0f} s of speech per direction, at 11025 Hz; instructions in millions per "
          f"second of audio (the difference between a pass of all of it and one of its first "
          f"quarter, over the difference in seconds).")
    print(f"Pi shares: amd64 counts x {ARM_FACTOR} for ARM; Pi 3 A53 1.2 GHz x IPC "
          f"{PI['Pi 3'][1]}, Pi 4 A72 1.5 GHz x IPC {PI['Pi 4'][1]}; kernel estimated from "
          f"the native stime / utime.")
    where = exchange or work
    kind = subprocess.run(["stat", "-f", "-c", "%T", where], capture_output=True,
                          text=True).stdout.strip()
    print(f"The exchange (audio/ and the tools' run directory) in {where} ({kind}).\n")
    columns = "{:<6} {:<9} {:>10} {:>12} {:>10} {:>9} {:>9}  {}"
    print(columns.format("dir", "program", "user M/s", "kernel M/s", "kernel %", "Pi 3 %",
                         "Pi 4 %", "losses under callgrind"))
    modes = os.environ.get("INSTRUCTIONS_MODES", "tx rx").split()
    for mode in ("tx", "rx"):
        if mode not in modes:
            continue
        note(f"instructions.sh: {mode}: native pass for the kernel's share")
        times, _ = measured_pass(server, os.path.join(work, mode + "-native"), mode,
                                 inputs[mode], build, os.path.join(build, "tarvo"))
        # Two passes under callgrind, the speech cut to a quarter in the first: the difference
        # of their counts is what the extra seconds of audio cost, start and end left out.
        runs = []
        for length in (len(inputs[mode]) // 4, len(inputs[mode])):
            note(f"instructions.sh: {mode}: {length / livelib.RATE:.0f} s under callgrind")
            runs.append(measured_pass(
                server, os.path.join(work, f"{mode}-callgrind-{length}"), mode,
                inputs[mode][:length], wrapped, os.path.join(wrapped, "tarvo"), counts))
            runs[-1] = (runs[-1][0], runs[-1][1], length / livelib.RATE)
        (short, _, short_s), (full, losses, full_s) = runs
        instructions = {name: full[name] - short[name] for name in PROGRAMS}
        wall = full_s - short_s
        lost = ", ".join(f"{k} {v}" for k, v in losses.items() if v) or "none"
        total = {"user": 0.0, "kernel": 0.0}
        for name in PROGRAMS:
            user = (instructions[name] or 0) / wall
            utime, stime = times[name]
            kernel = user * stime / utime if utime > 0 else 0.0
            total["user"] += user
            total["kernel"] += kernel
            arm = (user + kernel) * ARM_FACTOR
            print(columns.format(mode, name, f"{user / 1e6:.2f}", f"{kernel / 1e6:.2f}",
                                 f"{100 * kernel / max(user + kernel, 1):.0f}",
                                 *(f"{100 * arm / (hz * ipc):.2f}" for hz, ipc in PI.values()),
                                 lost if name == "sndoutpt" else ""), flush=True)
        arm = (total["user"] + total["kernel"]) * ARM_FACTOR
        print(columns.format(mode, "chain", f"{total['user'] / 1e6:.2f}",
                             f"{total['kernel'] / 1e6:.2f}",
                             f"{100 * total['kernel'] / max(sum(total.values()), 1):.0f}",
                             *(f"{100 * arm / (hz * ipc):.2f}" for hz, ipc in PI.values()), ""),
              flush=True)
finally:
    server.stop()
    shutil.rmtree(work, ignore_errors=True)
    if exchange:
        shutil.rmtree(exchange, ignore_errors=True)
PY
