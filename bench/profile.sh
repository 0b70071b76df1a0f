#!/usr/bin/env bash
# Where the live chain's processor time goes: a perf profile of tarvo, sndinput and sndoutpt
# next to one of the bare sound I/O of the same direction, sorted into what explains the cost.
#
# The workload is bench/live.sh's (tests/live/livelib.py): a private PulseAudio with a radio
# and a headset device, the tools on them by their pulse: names, speech (phrases at -3 dBFS,
# 1.2 s pauses, a -60 dBFS noise floor) played into the input side in real time; for receive
# the narrow band one transmit pass on files makes of it. For each direction:
#   chain  tarvo /tx (/rx) with both built tools, as live.sh runs it; SETTLE (2 s) after the
#          meter starts, `perf record -e cpu-clock -F 4999 -g` on the three programs' pids
#          (all their threads) for SECONDS, and beside it one `perf stat` a program counting
#          its system calls (the syscalls:sys_enter_* tracepoints of SYSCALLS below).
#   bare   right after, the bare sound I/O of the direction on the same server, as live.sh's
#          bare row runs it (livelib.bare_pass: parec --latency-msec=20 from the input side's
#          capture device, pacat --latency-msec=60 into the output side's playback device,
#          11025 Hz mono), under the same perf record and perf stat.
# The speech lasts SETTLE + SECONDS + 1 s, so perf sees the chain at work the whole time.
#
# It prints per direction, for each program, the chain, parec, pacat, the bare pair and what
# the chain takes beyond the bare pair (chain-bare):
#   categories  the samples in ms of CPU per second of audio (the sum of the samples' periods
#               over SECONDS) and each one's share of the program's, sorted by CATEGORIES, a
#               table of symbol patterns in the script. A sample in the kernel goes to the
#               first row marked "k" whose pattern matches one of its kernel frames (the
#               kernel's unwinder gives its whole stack: the system call it is in, and what
#               runs under it); a sample in user space to the first row marked "u" whose
#               pattern matches its own function and library ("symbol (library)"): the user
#               stack above it needs frame pointers, which neither the Release build nor the
#               system's libraries keep, so only the sampled function is sure.
#               Below them the total by /proc (utime + stime over the meter's run, as live.sh
#               gives it) and the wake-ups per second (voluntary context switches, all threads).
#   syscalls    calls per second of audio of each system call perf stat counted (those with
#               any), and "file lives": unlink and unlinkat per second, each a file's end.
#               The counting costs each system call a little in the kernel: the first row,
#               "perf's own syscall counting", shows how much (some 5-9 % of each program's).
#   top 15      per program the 15 functions with the most samples of their own, in ms/s.
# The raw data stays in the directory it names at the start (PROFILE_DIR, or a new one under
# /tmp): MODE-chain.data and MODE-bare.data for `perf report -i` (the build directory must
# still hold the programs for their symbols), MODE-PROGRAM.stat the counts, perf's own
# output in perf.log.
#
# perf sees the kernel's symbols here (run as root: perf_event_paranoid and kptr_restrict
# leave them visible); where it does not, the kernel's samples all fall to "kernel: the rest"
# and the script says so (`strace -c -f` then gives the system calls' times).
#
# Usage: bench/profile.sh [BUILD_DIR] [SECONDS]   (defaults: build, 30)
#   PROFILE_MODES="tx" (or "rx") profiles one direction only; LIVE_EXCHANGE=DIR puts the
#   exchange in a directory of its own under DIR, e.g. /dev/shm, as in live.sh.
# Needs: perf (Debian: linux-perf), pulseaudio, pulseaudio-utils, espeak-ng, sox, python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
seconds=${2:-30}
. "$root/bench/needs.sh"
needs_built profile.sh "$build" tarvo sndinput sndoutpt
needs_commands profile.sh perf pulseaudio pacat parec pactl espeak-ng sox python3

PYTHONPATH="$root/tests/live:$root/python" PYTHONDONTWRITEBYTECODE=1 \
  exec python3 - "$build" "$seconds" <<'PY'
import collections, os, re, shutil, signal, subprocess, sys, tempfile, threading
import livelib

build, seconds = sys.argv[1], float(sys.argv[2])
tarvo = os.path.join(build, "tarvo")
SETTLE = 2.0
FREQUENCY = 4999
CHAIN, BARE = ("tarvo", "sndinput", "sndoutpt"), ("parec", "pacat")
SYSCALLS = ("openat", "creat", "rename", "renameat2", "link", "linkat", "unlink", "unlinkat",
            "write", "pwrite64", "read", "pread64", "lseek", "newfstat", "newfstatat", "statx",
            "close", "getdents64", "inotify_add_watch", "inotify_rm_watch", "ftruncate",
            "futex", "poll", "ppoll", "epoll_wait", "epoll_pwait", "clock_nanosleep",
            "nanosleep", "sendmsg", "recvmsg", "sendto", "recvfrom", "memfd_create", "mmap",
            "munmap", "ioctl")
KERNEL = "[kernel.kallsyms]"

# The categories: (name, where, pattern). Kernel samples ("k") take the first row whose
# pattern matches one of their kernel frames, user-space samples ("u") the first whose
# pattern matches "function (library)" of the sampled function. The order decides: a system
# call's own row comes before the scheduler's, so a file's creation that waits on the journal
# stays the file system's; eventfd and pipe reads and writes are a thread waking another.
SYS = r"^(__x64_sys|__do_sys|__se_sys|do_sys|ksys)_"
CATEGORIES = [
    ("perf's own syscall counting", "k", r"^perf_syscall_(enter|exit)|^perf_tp_event"),
    ("files: openat/creat", "k", SYS + r"(openat2?|creat|open)$|^do_sys_openat2$"),
    ("files: rename", "k", SYS + r"rename"),
    ("files: link", "k", SYS + r"link(at)?$"),
    ("files: unlink", "k", SYS + r"unlink"),
    ("files: inotify", "k", r"^inotify_|^__x64_sys_inotify"),
    ("files: fstat", "k", SYS + r"(newfstat|newfstatat|statx|newstat|newlstat)$"),
    ("files: close", "k", SYS + r"close$|^__fput"),
    ("sound server: socket send/recv", "k",
     r"^(__sys_|__x64_sys_|__se_sys_)(sendmsg|recvmsg|sendto|recvfrom)$|^unix_stream|^sock_"),
    ("waking and sleeping", "k",
     SYS + r"(futex|poll|ppoll|select|pselect6|epoll_wait|epoll_pwait2?|nanosleep|"
     r"clock_nanosleep)$|^(eventfd|pipe|anon_pipe)_(read|write)|^schedule|^__schedule$|"
     r"^finish_task_switch|^try_to_wake_up|^__wake_up"),
    ("files: write", "k", SYS + r"(write|pwrite64|writev)$"),
    ("files: read", "k", SYS + r"(read|pread64|readv|lseek|getdents64)$"),
    ("files: ext4/jbd2 other", "k", r"^_*ext4_|^_*jbd2_"),
    ("sound server: memfd/shm", "k", r"memfd|^shmem_|" + SYS + r"(mmap|munmap)$"),
    ("kernel: other system calls", "k", SYS),
    ("kernel: page faults", "k", r"page_fault"),
    ("kernel: the rest", "k", r""),
    ("sound server: libpulse", "u", r"\(libpulse"),
    ("DSP: frequency corrector", "u",
     r"FrequencyCorrector|BandOffsetEstimator|RealFft|Fft::|kaiser|^fftw?_|\(libfftw"),
    ("DSP: band filters, converters", "u",
     r"BandFilter|Downconverter|Upconverter|RateConverter|Oscillator|\(libliquid"),
    ("DSP: play queue", "u",
     r"PlayQueue|PlayBuffer|QueueTrim|QueueTarget|FillController|SkewResampler|"
     r"LowPointEstimator|StartGate"),
    ("DSP: speech processor", "u", r"SpeechProcessor"),
    ("DSP: tarvo's engine", "u", r"\(tarvo\)$"),
    ("user: the tools' device and exchange code", "u",
     r"PulsePcm|PcmDevice|ReopeningDevice|DeviceThread|DeviceCapture|DevicePlayback|"
     r"DeviceWorker|Exchange(Writer|Reader)|ChunkEncoder|SoundFile|BatchLearner|Wakeup"),
    ("user: libc, libstdc++, loader", "u", r"\((libc|libstdc\+\+|libm|ld-linux)"),
    ("user: the rest", "u", r""),
]
CATEGORIES = [(name, where, re.compile(pattern)) for name, where, pattern in CATEGORIES]
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def note(text):
    print(text, file=sys.stderr, flush=True)


class Profiler:
    """An observer for livelib's passes: SETTLE seconds after the programs' meter starts,
    perf record on all of them and one perf stat a program, for SECONDS."""

    def __init__(self, out, name, log):
        self.data = os.path.join(out, name + ".data")
        self.out, self.name, self.log = out, name, log
        self.processes = []

    def __call__(self, pids):
        self.pids = pids
        self.timer = threading.Timer(SETTLE, self.start)
        self.timer.start()
        return self.finish

    def start(self):
        run = ["--", "sleep", f"{seconds:g}"]
        self.processes.append(subprocess.Popen(
            ["perf", "record", "-q", "-e", "cpu-clock", "-F", str(FREQUENCY), "-g", "-o",
             self.data, "-p", ",".join(str(p) for p in self.pids.values()), *run],
            stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL))
        events = ",".join("syscalls:sys_enter_" + call for call in SYSCALLS)
        for program, pid in self.pids.items():
            self.processes.append(subprocess.Popen(
                ["perf", "stat", "-x", ",", "-e", events, "-o", self.stat(program), "-p",
                 str(pid), *run], stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL))

    def stat(self, program):
        return os.path.join(self.out, f"{self.name.split('-')[0]}-{program}.stat")

    def finish(self):
        self.timer.cancel()  # a pass that failed before perf started
        self.timer.join()
        for process in self.processes:
            try:
                process.wait(seconds + 30)
            except subprocess.TimeoutExpired:
                process.terminate()
                process.wait()
        failed = [p.args[1] for p in self.processes if p.returncode]
        if failed:
            raise livelib.LiveError(f"perf {', '.join(failed)} failed: see {self.log.name}")


FRAME = re.compile(r"^\s*([0-9a-f]+) (.*) \(([^()]*)\)$")
HEAD = re.compile(r"^\s*(\d+)/(\d+)\s+(\d+)")


def samples(data, programs):
    """Per program the samples of a perf record: (period in ns, kernel frames leaf first,
    "function (library)" of the sampled function)."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "pid,tid,period,ip,sym,dso"],
                          capture_output=True, text=True, check=True).stdout
    names = {pid: name for name, pid in programs.items()}
    found = collections.defaultdict(list)

    def keep(head, frames):
        if head and frames and int(head[1]) in names:
            kernel = [sym for sym, dso in frames if dso == KERNEL]
            sym, dso = frames[0]
            leaf = f"{sym} ({os.path.basename(dso)})"
            found[names[int(head[1])]].append((int(head[3]), kernel if dso == KERNEL else [],
                                               leaf))

    head, frames = None, []
    for line in text.splitlines():
        if not line.strip():
            keep(head, frames)
            head, frames = None, []
        elif match := FRAME.match(line):
            frames.append((match[2], match[3]))
        elif match := HEAD.match(line):
            keep(head, frames)
            head, frames = match, []
    keep(head, frames)
    return found


def category(kernel, leaf):
    for name, where, pattern in CATEGORIES:
        if where == "k" and kernel and any(pattern.search(sym) for sym in kernel):
            return name
        if where == "u" and not kernel and pattern.search(leaf):
            return name
    return "kernel: the rest" if kernel else "user: the rest"


def stat_counts(path):
    counts = {}
    for line in livelib.read_text(path).splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("syscalls:sys_enter_") and fields[0].isdigit():
            counts[fields[2][len("syscalls:sys_enter_"):]] = int(fields[0])
    return counts


def cell(value, whole):
    share = f"{100 * value / whole:3.0f}%" if whole else "   -"
    return f"{value:7.2f} {share}"


def tables(mode, found, cpu, wakeups, counts):
    columns = [(p, [p]) for p in CHAIN] + [("chain", list(CHAIN))] + \
              [(p, [p]) for p in BARE] + [("bare", list(BARE))]
    beyond = lambda values: values[3] - values[6]  # the chain's figure less the bare pair's
    ms = collections.defaultdict(float)  # (program, category) -> ms/s
    for program, picked in found.items():
        for period, kernel, leaf in picked:
            ms[program, category(kernel, leaf)] += period / 1e6 / seconds
    total = {name: sum(ms[p, c[0]] for p in members for c in CATEGORIES)
             for name, members in columns}
    line = "{:<42}" + " {:>12}" * len(columns) + " {:>11}"
    print(f"\n{mode}: ms of CPU per second of audio, and share of the column's total")
    print(line.format("", *(name for name, _ in columns), "chain-bare"))
    for name, _, _ in CATEGORIES:
        values = [sum(ms[p, name] for p in members) for _, members in columns]
        if any(v >= 0.005 for v in values):
            print(line.format(name, *(cell(v, total[c]) for v, (c, _) in zip(values, columns)),
                              f"{beyond(values):7.2f}"))
    totals = [total[c] for c, _ in columns]
    print(line.format("total (perf samples)", *(f"{v:7.2f}     " for v in totals),
                      f"{beyond(totals):7.2f}"))

    def summed(figures, members):
        picked = [figures.get(p) for p in members]
        return None if None in picked else sum(picked)

    proc = [summed(cpu, m) for _, m in columns]
    print(line.format("total (/proc, whole run)",
                      *("      -     " if v is None else f"{10 * v:7.2f}     " for v in proc),
                      "-" if None in proc else f"{10 * beyond(proc):7.2f}"))
    woken = [summed(wakeups, m) for _, m in columns]
    print(line.format("wake-ups per second",
                      *("      -     " if v is None else f"{v:7.1f}     " for v in woken),
                      "-" if None in woken else f"{beyond(woken):7.1f}"))

    print(f"\n{mode}: system calls per second of audio (perf stat)")
    calls = line
    print(calls.format("", *(name for name, _ in columns), "chain-bare"))
    rows = [(call, [sum(counts.get(p, {}).get(call, 0) for p in m) / seconds
                    for _, m in columns]) for call in SYSCALLS]
    rows.append(("file lives (unlink, unlinkat)",
                 [sum(counts.get(p, {}).get(c, 0) for p in m for c in ("unlink", "unlinkat"))
                  / seconds for _, m in columns]))
    for call, values in rows:
        if any(values):
            print(calls.format(call, *(f"{v:.1f}" for v in values), f"{beyond(values):.1f}"))

    for program in CHAIN + BARE:
        own = collections.defaultdict(float)
        for period, kernel, leaf in found.get(program, []):
            own[leaf] += period / 1e6 / seconds
        print(f"\n{mode}: top 15 functions of {program} (own samples), ms/s and share")
        for leaf, value in sorted(own.items(), key=lambda kv: -kv[1])[:15]:
            print(f"  {cell(value, total[program])}  {leaf[:110]}")


out = os.environ.get("PROFILE_DIR") or tempfile.mkdtemp(prefix="tarvo-profile-")
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp(prefix="tarvo-profile-work-")
exchange = livelib.exchange_root()
server = livelib.SoundServer(os.path.join(work, "pulse"))
try:
    with open(os.path.join(out, "perf.log"), "a") as log:
        server.start()
        note(f"profile.sh: private sound server pid {server.pid} at {server.socket}")
        _, inputs = livelib.pass_inputs(work, SETTLE + seconds + 1, tarvo, build)
        print(f"Profile of the live chain through a private PulseAudio (tools on its devices "
              f"by pulse: names), {seconds:g} s under perf record -e cpu-clock -F {FREQUENCY}"
              f" -g from {SETTLE:g} s after the meter starts; raw data in {out}")
        for mode in os.environ.get("PROFILE_MODES", "tx rx").split():
            if mode not in ("tx", "rx"):
                raise livelib.LiveError(f"PROFILE_MODES: no mode {mode}")
            note(f"profile.sh: {mode}: chain")
            chain = Profiler(out, mode + "-chain", log)
            result = livelib.live_pass(server, tarvo, build, os.path.join(work, mode), mode,
                                       inputs[mode], devices="pulse", exchange=exchange,
                                       observe=chain)
            note(f"profile.sh: {mode}: bare I/O")
            bare = Profiler(out, mode + "-bare", log)
            bare_cpu, bare_wakeups = livelib.bare_pass(server, os.path.join(work, mode + "bare"),
                                                       mode, inputs[mode], observe=bare)
            losses = {k: v for k, v in livelib.losses(result.counts).items() if v}
            if losses:
                print(f"\n{mode}: the tools' logs count losses: {losses}")
            found = {**samples(chain.data, chain.pids), **samples(bare.data, bare.pids)}
            kernel = [k for picked in found.values() for _, k, _ in picked if k]
            if kernel and all(k[0] == "[unknown]" for k in kernel):
                print(f"\n{mode}: perf sees no kernel symbols here (kptr_restrict?): the "
                      "kernel's samples are all in \"kernel: the rest\"; strace -c -f gives "
                      "the system calls' times")
            counts = {p: stat_counts(chain.stat(p)) for p in CHAIN}
            counts.update({p: stat_counts(bare.stat(p)) for p in BARE})
            tables(mode, found, {**result.cpu, **bare_cpu},
                   {**result.wakeups, **bare_wakeups}, counts)
finally:
    server.stop()
    shutil.rmtree(work, ignore_errors=True)
    if exchange:
        shutil.rmtree(exchange, ignore_errors=True)
PY
