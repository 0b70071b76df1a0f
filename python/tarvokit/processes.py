"""Looking at processes through /proc: whether one still runs, its processor time and its
resident memory."""

import glob
import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def process_alive(pid):
    """Whether pid names a live process (a zombie has ended)."""
    if pid <= 0:
        return False
    fields = _stat_fields(pid)
    return bool(fields) and fields[0] not in ("Z", "X")


def cpu_seconds(pid):
    """utime + stime of a process (all its threads) in seconds, or None once it has gone."""
    fields = _stat_fields(pid)
    if fields is None:
        return None
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def wakeups(pid):
    """Voluntary context switches of a process summed over its threads (each is a wait that
    blocked and woke again), or None once it has gone."""
    total = None
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total = (total or 0) + int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def resident_kib(pid):
    """The resident memory (VmRSS) of a process in KiB, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None
