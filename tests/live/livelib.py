"""Shared pieces of the live test and the live benchmark: a private PulseAudio server with a
radio and a headset device, speech to play into them, live passes of tarvo with the real tools
(and of sox for comparison), and the measurements taken from the recording.

The server (tarvokit.pulse) runs in user mode under a directory of its own (runtime and state directories,
socket, log), never touching a system or user server. It has one stereo null sink, "mix", and
two mono remap sinks on its channels: "radio" on the left, "headset" on the right. Each remap
sink has its monitor, so a sound device is an ALSA PCM (through ALSA's pulse plugin) that
captures from one sink's monitor and plays into the same sink:

    live_radio    captures radio.monitor (the receiver's audio), plays into radio (the transmitter)
    live_headset  captures headset.monitor (the microphone), plays into headset (the earphones)

A test plays its input into the input side's sink (radio on receive, headset on transmit), the
chain captures it from that sink's monitor and plays into the other sink, and one recording of
mix.monitor holds both sides sample-aligned: left the radio, right the headset. Both remap sinks
are rendered by the one null sink's thread into the same stereo block, so the distance between
an input sound and its output in the recording is the delay from the moment the input is there
for the capture device to the moment the output is played.
"""

import array
import contextlib
import glob
import math
import os
import random
import re
import shutil
import subprocess
import tempfile
import time

from tarvokit import file_pass
from tarvokit.processes import cpu_seconds, process_alive, wakeups
from tarvokit.pulse import PulseServer
from tarvokit.wav import read_wav, write_wav

RATE = 11025
FRAME = 55  # samples per envelope frame, 5 ms
FRAME_MS = 1000 * FRAME / RATE

RADIO, HEADSET = "live_radio", "live_headset"
# How the tools name the two devices (radio side, voice side): through ALSA's pulse plugin, or
# as the sound server's own source and sink.
DEVICES = {"alsa": (RADIO, HEADSET),
           "pulse": ("pulse:radio.monitor,radio", "pulse:headset.monitor,headset")}

SERVER_MODULES = """\
load-module module-null-sink sink_name=mix rate={rate} channels=2 format=s16le channel_map=front-left,front-right
load-module module-remap-sink sink_name=radio master=mix channels=1 channel_map=mono master_channel_map=front-left remix=no
load-module module-remap-sink sink_name=headset master=mix channels=1 channel_map=mono master_channel_map=front-right remix=no
"""

ASOUNDRC = """\
pcm.{name} {{
  type asym
  capture.pcm {{ type pulse server "unix:{socket}" device "{sink}.monitor" handle_underrun true }}
  playback.pcm {{ type pulse server "unix:{socket}" device "{sink}" handle_underrun true }}
}}
"""

# Variables of the caller that must not reach the chain: the tools' own settings and anything
# that would lead a client to another sound server or ALSA configuration.
CLEARED = ("SNDINPUT_SOURCE", "SNDOUTPT_SINK", "SNDTOOLS_RADIO_DEVICE", "SNDTOOLS_VOICE_DEVICE",
           "SNDTOOLS_RATE", "SNDTOOLS_RUNDIR", "SNDTOOLS_LOG", "SNDTOOLS_PTT", "SNDTOOLS_SIDE",
           "ALSA_CONFIG_PATH", "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE",
           "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_RUNTIME_DIR",
           "DBUS_SESSION_BUS_ADDRESS", "DISPLAY")


class LiveError(Exception):
    pass


def missing_sound_server():
    """Why no private sound server can be started here, or "" when one can."""
    missing = [p for p in ("pulseaudio", "pacat", "parec", "pactl") if not shutil.which(p)]
    if not glob.glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so") + \
            glob.glob("/usr/lib/alsa-lib/libasound_module_pcm_pulse.so"):
        missing.append("ALSA's pulse plugin")
    if not missing:
        return ""
    return ("no sound server can be started: " + ", ".join(missing) + " missing (Debian "
            "packages pulseaudio, pulseaudio-utils, libasound2-plugins; scripts/install-deps.sh)")


class SoundServer(PulseServer):
    """The live server (tarvokit.pulse): the mix null sink and its two remap sinks, and the two
    ALSA devices on them in its home's .asoundrc."""

    def __init__(self, directory):
        super().__init__(directory, modules=_live_modules, cleared=CLEARED)


def _live_modules(server):
    with open(os.path.join(server.home, ".asoundrc"), "w") as f:
        for name, sink in ((RADIO, "radio"), (HEADSET, "headset")):
            f.write(ASOUNDRC.format(name=name, sink=sink, socket=server.socket))
    return SERVER_MODULES.format(rate=RATE).splitlines()


# Speech.

PHRASES = [
    "The quick brown fox jumps over the lazy dog.",
    "Please copy the numbers one two three four five.",
    "Narrowband voice needs only a few hundred hertz.",
    "Radio amateurs call this a slow voice mode.",
    "Six seven eight nine ten, how do you copy?",
    "The signal is weak but the words come through.",
    "Roger, your report is five and nine.",
    "We will meet again on the same frequency tomorrow.",
]


def speech(directory, seconds, pause=1.2, peak_db=-3):
    """`seconds` of speech at RATE: phrases spoken by espeak-ng, each raised to peak_db dBFS
    and followed by `pause` seconds of digital silence, beginning with a pause; the last one
    may be cut short. Returns the values (floats, full scale 1)."""
    values = [0.0] * int(pause * RATE)
    k = 0
    while len(values) < seconds * RATE:
        spoken, resampled = (os.path.join(directory, f"phrase{k % len(PHRASES)}.{ext}")
                             for ext in ("wav", "raw"))
        if not os.path.exists(resampled):
            subprocess.run(["espeak-ng", "-s", "150", "-w", spoken, PHRASES[k % len(PHRASES)]],
                           check=True, capture_output=True, timeout=60)
            subprocess.run(["sox", spoken, "-r", str(RATE), "-c", "1", "-b", "16", "-e",
                            "signed", "-t", "raw", resampled, "silence", "1", "0.01", "0.1%",
                            "reverse", "silence", "1", "0.01", "0.1%", "reverse", "gain", "-n",
                            str(peak_db)], check=True, capture_output=True, timeout=60)
        with open(resampled, "rb") as f:
            phrase = array.array("h", f.read())
        values += [v / 32768 for v in phrase] + [0.0] * int(pause * RATE)
        k += 1
    return values[:round(seconds * RATE)]


def with_noise(values, db=-60, seed=1):
    """values with white noise at db dBFS (rms) added: the floor a microphone or receiver
    always has, so that any stretch of digital silence in the output is a dropout."""
    rng = random.Random(seed)
    sigma = 10 ** (db / 20)
    return [v + rng.gauss(0, sigma) for v in values]


def to_pcm(values):
    return array.array("h", (max(-32768, min(32767, round(v * 32767))) for v in values))


def write_pcm(path, values):
    with open(path, "wb") as f:
        to_pcm(values).tofile(f)


# Processes.

class CpuMeter:
    """Processor time of named processes between start() and stop(), as % of one core; and
    their wake-ups per second (voluntary context switches of all threads) in `wakeups`."""

    def __init__(self, pids):
        self.pids = pids
        self.wakeups = {}

    def start(self):
        self.t0 = time.monotonic()
        self.c0 = {name: cpu_seconds(pid) for name, pid in self.pids.items()}
        self.w0 = {name: wakeups(pid) for name, pid in self.pids.items()}

    def stop(self):
        wall = time.monotonic() - self.t0
        result = {}
        for name, pid in self.pids.items():
            c1, w1 = cpu_seconds(pid), wakeups(pid)
            start, woken = self.c0[name], self.w0[name]
            result[name] = None if c1 is None or start is None else 100 * (c1 - start) / wall
            self.wakeups[name] = None if w1 is None or woken is None else (w1 - woken) / wall
        return result


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise LiveError("timed out waiting for " + what)
        time.sleep(0.02)


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


@contextlib.contextmanager
def recording(server, path):
    """Records mix.monitor (left radio, right headset) to path while the block runs."""
    with open(path, "wb") as out:
        parec = subprocess.Popen(["parec", "--device=mix.monitor", "--raw", "--format=s16le",
                                  f"--rate={RATE}", "--channels=2", "--latency-msec=20"],
                                 stdout=out, stderr=subprocess.DEVNULL,
                                 env=server.client_env())
    try:
        wait_until(lambda: os.path.getsize(path) > 0, 10, "the recording to start")
        yield
    finally:
        parec.terminate()
        parec.wait(10)


def play(server, sink, path, seconds):
    """Plays a raw mono file into sink and returns once it is played."""
    subprocess.run(["pacat", "--playback", f"--device={sink}", "--raw", "--format=s16le",
                    f"--rate={RATE}", "--channels=1", path], env=server.client_env(),
                   check=True, capture_output=True, timeout=seconds + 30)


class Recording:
    """A recording of mix.monitor split into the input side and the output side."""

    def __init__(self, path, input_sink):
        with open(path, "rb") as f:
            both = array.array("h", f.read()[:os.path.getsize(path) // 4 * 4])
        left, right = both[0::2], both[1::2]
        self.input, self.output = (left, right) if input_sink == "radio" else (right, left)


# Passes.

def tool_env(server, programs_dir, run_dir, devices="alsa"):
    env = server.client_env()
    radio, voice = DEVICES[devices]
    env.update(PATH=programs_dir + os.pathsep + env.get("PATH", ""), SNDTOOLS_RUNDIR=run_dir,
               SNDTOOLS_LOG="1", SNDTOOLS_RADIO_DEVICE=radio, SNDTOOLS_VOICE_DEVICE=voice)
    return env


def quit_tools(programs_dir, env):
    for tool in ("sndinput", "sndoutpt"):
        subprocess.run([os.path.join(programs_dir, tool), "/quit"], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def transmit_file_pass(tarvo, programs_dir, directory, voice_wav, narrow_wav):
    """One transmit pass of the real chain on files (as the demo runs): voice_wav in,
    narrow_wav out. Returns once the output has drained."""
    os.makedirs(os.path.join(directory, "audio"))
    run_dir = os.path.join(directory, "run")
    os.mkdir(run_dir, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in CLEARED}
    env.update(PATH=programs_dir + os.pathsep + env.get("PATH", ""), SNDTOOLS_RUNDIR=run_dir,
               SNDTOOLS_LOG="1", SNDINPUT_SOURCE="file:" + voice_wav,
               SNDOUTPT_SINK="file:" + narrow_wav)
    with open(os.path.join(directory, "tarvo.out"), "wb") as out:
        process = subprocess.Popen([tarvo, "/tx"], stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.STDOUT, cwd=directory, env=env)
    try:
        file_pass.wait(os.path.join(programs_dir, "sndinput"), env,
                       os.path.join(directory, "audio"), alive=lambda: process.poll() is None)
        process.communicate(b"q", timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        quit_tools(programs_dir, env)


def pass_inputs(work, seconds, tarvo, programs_dir):
    """What a live pass of each direction plays in: `seconds` of speech (see speech) for
    transmit, and for receive the narrow band one transmit pass of the real chain on files
    makes of it; both over a noise floor (see with_noise). Returns (speech, inputs) with
    inputs keyed "tx" and "rx"."""
    voice = speech(work, seconds)
    voice_wav, narrow_wav = (os.path.join(work, n) for n in ("voice.wav", "narrow.wav"))
    write_wav(voice_wav, voice, RATE)
    transmit_file_pass(tarvo, programs_dir, os.path.join(work, "file"), voice_wav, narrow_wav)
    return voice, {"tx": with_noise(voice), "rx": with_noise(read_wav(narrow_wav, RATE)[1])}

# A count in the tools' logs: "device overruns: 0", "samples dropped (files not taken in
# time): 0", "oldest audio dropped: 0 samples (0 ms) in 0 cuts", one or more to a line,
# separated by commas; its value is the first number.
COUNT = re.compile(r"(?:^|, |: )([a-z][a-z ]*?)(?: \([^)]*\))?: (\d+)[^,\n]*(?=,|$)", re.M)
QUEUE_CUT = re.compile(r"oldest audio dropped: \d+ samples \((\d+) ms\)")


def log_counts(text):
    """The last value of each count the tools log, by its name."""
    counts = {}
    for name, value in COUNT.findall(text):
        counts[name] = int(value)
    return counts


def queue_cut_ms(text):
    """How much of the oldest audio the playback queue cut to keep its latency, in ms (its
    last count), or None when the log does not say."""
    found = QUEUE_CUT.findall(text)
    return int(found[-1]) if found else None


def losses(counts):
    """The counts that say samples were lost to a fault: xruns of a device, samples or chunks
    dropped, periods lost. Not what the playback queue does by design to hold its latency (run
    dry, cut the oldest audio), which is the latency's figure."""
    return {name: value for name, value in counts.items()
            if re.search(r"overrun|underrun|dropped|lost", name)
            and not name.startswith("oldest audio")}


class PassResult:
    def __init__(self, recording, cpu, counts=None, logs=""):
        self.recording, self.cpu, self.counts, self.logs = recording, cpu, counts or {}, logs


def sides(mode):
    """(input sink, output sink) of a direction."""
    return ("radio", "headset") if mode == "rx" else ("headset", "radio")


def exchange_root():
    """A directory of its own under LIVE_EXCHANGE (e.g. /dev/shm, a tmpfs) for the benches'
    exchange files, or None when it is not set: then they stay in each pass's directory. The
    caller removes it."""
    parent = os.environ.get("LIVE_EXCHANGE")
    return tempfile.mkdtemp(prefix="tarvo-live-", dir=parent) if parent else None


def exchange_dirs(directory, exchange=None):
    """Makes a pass's directory and in it tarvo's audio/ and the tools' run directory, and
    returns (audio, run_dir). With `exchange` (a directory, e.g. on a tmpfs) the files tarvo
    and the tools exchange live there: audio/ is a symlink to a directory of its own under it,
    and so is the run directory; remove_exchange removes them."""
    os.makedirs(directory, exist_ok=True)
    if exchange:
        files = tempfile.mkdtemp(prefix="tarvo-live-", dir=exchange)
        os.symlink(files, os.path.join(directory, "exchange"))
        audio, run_dir = os.path.join(files, "audio"), os.path.join(files, "run")
        os.mkdir(audio)
        os.symlink(audio, os.path.join(directory, "audio"))
    else:
        audio, run_dir = os.path.join(directory, "audio"), os.path.join(directory, "run")
        os.mkdir(audio)
    os.mkdir(run_dir, 0o700)
    return audio, run_dir


def remove_exchange(directory):
    """Removes the exchange's files a pass's directory links to, if they live elsewhere."""
    link = os.path.join(directory, "exchange")
    if os.path.islink(link):
        shutil.rmtree(os.path.realpath(link), ignore_errors=True)


def live_pass(server, tarvo, programs_dir, directory, mode, values, tail=2.5, devices="alsa",
              exchange=None, observe=None):
    """One live pass of tarvo /rx or /tx with both real tools through the server (on the
    devices DEVICES names): values played into the input side, both sides recorded, processor
    time and wake-ups measured from the moment both tools run until the tail after the input
    has passed. tarvo ends the pass on "q" and stops the tools with /quit. With `exchange` (a
    directory, e.g. on a tmpfs) the files tarvo and the tools exchange live there: tarvo's
    audio/ is a symlink to a directory of its own under it, and so is the tools' run
    directory. `observe` (see observed) watches the three programs while the meter runs."""
    audio, run_dir = exchange_dirs(directory, exchange)
    source = os.path.join(directory, "input.raw")
    write_pcm(source, values)
    env = tool_env(server, programs_dir, run_dir, devices)
    input_sink, _ = sides(mode)
    record = os.path.join(directory, "recording.raw")
    tools = ("sndinput", "sndoutpt")

    def logs():
        return "".join(read_text(os.path.join(run_dir, t + ".log")) for t in tools)

    def pid_of(tool):
        text = read_text(os.path.join(run_dir, tool + ".pid")).strip()
        return int(text) if text.isdigit() else 0

    with recording(server, record):
        with open(os.path.join(directory, "tarvo.out"), "wb") as out:
            process = subprocess.Popen([tarvo, "/" + mode], stdin=subprocess.PIPE, stdout=out,
                                       stderr=subprocess.STDOUT, cwd=directory, env=env)
        try:
            wait_until(lambda: process.poll() is not None
                       or all(process_alive(pid_of(t)) for t in tools), 20, "both tools to run")
            time.sleep(0.5)
            if process.poll() is not None:
                raise LiveError("tarvo ended at the start:\n" + read_text(os.path.join(
                    directory, "tarvo.out")))
            programs = {"tarvo": process.pid, "sndinput": pid_of("sndinput"),
                        "sndoutpt": pid_of("sndoutpt")}
            meter = CpuMeter({**programs, "server": server.pid})
            meter.start()
            with observed(observe, programs):
                play(server, input_sink, source, len(values) / RATE)
                time.sleep(tail)
            cpu = meter.stop()
            if process.poll() is not None:
                raise LiveError("tarvo ended during the pass")
            process.communicate(b"q", timeout=30)
        except LiveError as e:
            raise LiveError(f"{e}\n{logs()}") from None
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            quit_tools(programs_dir, env)
    text = logs()
    remove_exchange(directory)
    result = PassResult(Recording(record, input_sink), cpu, log_counts(text), text)
    result.wakeups = meter.wakeups
    return result


@contextlib.contextmanager
def observed(observe, pids):
    """Runs the block with `observe` (e.g. a profiler) watching the measured programs: it is
    called with their pids by name as the block starts and returns what to call when the
    block ends, also on failure (None: nothing). Without `observe` the block just runs."""
    finish = observe(dict(pids)) if observe else None
    try:
        yield
    finally:
        if finish:
            finish()


def sox_pass(server, directory, mode, values, effect, tail=2.5, options=()):
    """The same run with sox in place of the chain: sox captures the input side's device and
    plays the effect's output into the output side's, through the same ALSA PCMs."""
    os.makedirs(directory, exist_ok=True)
    source = os.path.join(directory, "input.raw")
    write_pcm(source, values)
    input_sink, _ = sides(mode)
    devices = (RADIO, HEADSET) if mode == "rx" else (HEADSET, RADIO)
    record = os.path.join(directory, "recording.raw")
    fmt = ["-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed"]
    with recording(server, record):
        with open(os.path.join(directory, "sox.out"), "wb") as out:
            process = subprocess.Popen(["sox", "-q", "-V1", *options, *fmt, "-t", "alsa",
                                        devices[0], *fmt, "-t", "alsa", devices[1], *effect],
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, env=server.client_env())
        try:
            time.sleep(1.0)
            if process.poll() is not None:
                raise LiveError("sox ended:\n" + read_text(os.path.join(directory, "sox.out")))
            meter = CpuMeter({"sox": process.pid, "server": server.pid})
            meter.start()
            play(server, input_sink, source, len(values) / RATE)
            time.sleep(tail)
            cpu = meter.stop()
        finally:
            end(process)
    return PassResult(Recording(record, input_sink), cpu)


def end(process):
    """Stops a client started here: SIGTERM, and SIGKILL if it is not gone within 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def bare_pass(server, directory, mode, values, tail=2.5, observe=None):
    """What a direction cannot do without, on the same server for the same time as a pass:
    parec --latency-msec=20 from the input side's capture device and pacat --latency-msec=60
    into the output side's playback device (silence), both at 11025 Hz mono, while values play
    into the input side. Processor time of both, as % of one core, and their wake-ups per
    second: (cpu, wakeups), dicts by program name. `observe` (see observed) watches parec and
    pacat while the meter runs."""
    os.makedirs(directory, exist_ok=True)
    source = os.path.join(directory, "input.raw")
    write_pcm(source, values)
    input_sink, output_sink = sides(mode)
    fmt = [f"--rate={RATE}", "--channels=1", "--format=s16le"]
    env = server.client_env()
    with open(os.devnull, "wb") as sink, open("/dev/zero", "rb") as zeros:
        processes = {
            "parec": subprocess.Popen(["parec", "--latency-msec=20", *fmt,
                                       f"--device={input_sink}.monitor"], stdout=sink,
                                      stdin=subprocess.DEVNULL, env=env),
            "pacat": subprocess.Popen(["pacat", "--playback", "--latency-msec=60", *fmt,
                                       f"--device={output_sink}"], stdin=zeros,
                                      stdout=subprocess.DEVNULL, env=env)}
        try:
            time.sleep(0.5)
            for name, process in processes.items():
                if process.poll() is not None:
                    raise LiveError(f"{name} ended at the start")
            meter = CpuMeter({name: process.pid for name, process in processes.items()})
            meter.start()
            with observed(observe, meter.pids):
                play(server, input_sink, source, len(values) / RATE)
                time.sleep(tail)
            cpu = meter.stop()
        finally:
            for process in processes.values():
                end(process)
    return cpu, meter.wakeups


# Measurements.

def envelope(values, frame=FRAME):
    """Root mean square of each frame of values."""
    return [math.sqrt(sum(v * v for v in values[k:k + frame]) / frame)
            for k in range(0, len(values) - frame + 1, frame)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def threshold(env, below_db=25):
    """A speaking threshold: below_db under the loud frames, but well above the floor."""
    return max(percentile(env, 0.95) / 10 ** (below_db / 20), 4 * percentile(env, 0.1), 1.0)


def bursts(env, min_pause=0.3, min_length=0.3):
    """(first, last + 1) frames of each stretch of speech in env: frames above the threshold,
    joined across pauses shorter than min_pause seconds, at least min_length seconds long."""
    level = threshold(env)
    pause, length = round(min_pause * 1000 / FRAME_MS), round(min_length * 1000 / FRAME_MS)
    found, start, last = [], None, None
    for k, value in enumerate(env):
        if value <= level:
            continue
        if start is not None and k - last > pause:
            found.append((start, last + 1))
            start = None
        if start is None:
            start = k
        last = k
    if start is not None:
        found.append((start, last + 1))
    return [(a, b) for a, b in found if b - a >= length]


def _correlation(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    den = math.sqrt(sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b))
    return num / den if den > 0 else 0.0


def burst_delay(env_in, env_out, burst, max_lag):
    """The delay in ms at which the output's envelope best matches the input's over one burst
    (and 0.2 s on either side), by normalized cross-correlation of the two envelopes with the
    peak interpolated between frames; and the peak's correlation."""
    margin = round(200 / FRAME_MS)
    a0, a1 = max(0, burst[0] - margin), burst[1] + margin
    window = env_in[a0:a1]
    scores = []
    for lag in range(max_lag + 1):
        if a1 + lag > len(env_out):
            break
        scores.append(_correlation(window, env_out[a0 + lag:a1 + lag]))
    if not scores:
        return None, 0.0
    best = max(range(len(scores)), key=scores.__getitem__)
    shift = 0.0
    if 0 < best < len(scores) - 1:
        left, mid, right = scores[best - 1], scores[best], scores[best + 1]
        curve = left - 2 * mid + right
        if curve < 0:
            shift = 0.5 * (left - right) / curve
    return (best + shift) * FRAME_MS, scores[best]


def onset_delay(env_out, burst, out_level, max_lag):
    """ms from a burst's onset in the input to the output's first frame above out_level."""
    for k in range(burst[0], min(len(env_out), burst[0] + max_lag + 1)):
        if env_out[k] > out_level:
            return (k - burst[0]) * FRAME_MS
    return None


def zero_runs(values, start, end, shortest):
    """(position, length) of each run of at least `shortest` zero values within start..end."""
    runs, run_start = [], None
    for k in range(max(0, start), min(end, len(values))):
        if values[k] == 0:
            if run_start is None:
                run_start = k
        else:
            if run_start is not None and k - run_start >= shortest:
                runs.append((run_start, k - run_start))
            run_start = None
    if run_start is not None and min(end, len(values)) - run_start >= shortest:
        runs.append((run_start, min(end, len(values)) - run_start))
    return runs


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return (ordered[n // 2] + ordered[(n - 1) // 2]) / 2 if n else None


class Analysis:
    """What one recording shows: the speech bursts of the input, the delay of each in the
    output (envelope cross-correlation and envelope onset) and the output's dropouts: runs of
    10 ms or more of digital silence while the input (with its noise floor) was playing,
    shifted by the median delay."""

    def __init__(self, recording, max_lag_s=2.0, shortest_gap_s=0.01):
        self.env_in = envelope(recording.input)
        self.env_out = envelope(recording.output)
        self.bursts = bursts(self.env_in)
        max_lag = round(max_lag_s * 1000 / FRAME_MS)
        out_level = threshold(self.env_out)
        self.delays, self.scores, self.onsets = [], [], []
        for burst in self.bursts:
            delay, score = burst_delay(self.env_in, self.env_out, burst, max_lag)
            if delay is not None:
                self.delays.append(delay)
                self.scores.append(score)
            onset = onset_delay(self.env_out, burst, out_level, max_lag)
            if onset is not None:
                self.onsets.append(onset)
        self.latency = median(self.delays)
        self.onset = median(self.onsets)
        nonzero = [k for k, v in enumerate(recording.input) if v != 0]
        self.gaps = []
        if nonzero and self.latency is not None:
            shift = round(self.latency * RATE / 1000)
            margin = round(0.25 * RATE)
            self.gaps = zero_runs(recording.output, nonzero[0] + shift + margin,
                                  nonzero[-1] + shift - margin, round(shortest_gap_s * RATE))
        self.gap_ms = sum(length for _, length in self.gaps) * 1000 / RATE

    def output_while_speaking(self, recording):
        """The output's values during the bursts, shifted by the latency."""
        shift = round((self.latency or 0) * RATE / 1000)
        picked = []
        for a, b in self.bursts:
            picked += recording.output[a * FRAME + shift:b * FRAME + shift]
        return picked

    def output_levels(self):
        """The output's RMS while the input spoke and in the pauses between (each shifted by
        the latency, the pauses 0.3 s clear of the bursts), from the envelope."""
        shift = round((self.latency or 0) / FRAME_MS)
        clear = round(300 / FRAME_MS)
        speaking, pausing = [], []
        for k, (a, b) in enumerate(self.bursts):
            speaking += self.env_out[a + shift:b + shift]
            if k + 1 < len(self.bursts):
                pausing += self.env_out[b + shift + clear:self.bursts[k + 1][0] + shift - clear]
        rms = lambda env: math.sqrt(sum(v * v for v in env) / len(env)) if env else 0.0
        return rms(speaking), rms(pausing)
