"""Waiting for a file pass to drain: the capture tool's sound file through (`sndinput /wait`:
its last file published and taken), then the exchange directory empty of the given names
(tarvo's output file and its staging name, by default) with nothing moving there for a quiet
time. The directory is watched through inotify, so the wait sleeps until something moves.

From the shell:

    python3 -m tarvokit.file_pass --sndinput PATH --exchange DIR [--names out.dat out.tmp]
                                  [--quiet SECONDS] [--timeout SECONDS]

waits the same way, with the environment it is given (SNDTOOLS_RUNDIR names the capture
tool's run directory), and exits 0 once drained, 1 with one line on standard error otherwise.
"""

import argparse
import ctypes
import os
import select
import subprocess
import sys
import threading
import time

QUIET_SECONDS = 0.5     # no exchange event for this long once the names are gone
TIMEOUT_SECONDS = 120.0
START_GRACE_SECONDS = 10.0  # for a capture tool being started to come up
OUTPUT_NAMES = ("out.dat", "out.tmp")

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_FROM, IN_MOVED_TO = 0x2, 0x8, 0x40, 0x80
IN_CREATE, IN_DELETE, IN_NONBLOCK, IN_CLOEXEC = 0x100, 0x200, 0x800, 0x80000
# Files coming and going only; ANY_CHANGE adds writes to them.
COME_AND_GO = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
ANY_CHANGE = COME_AND_GO | IN_MODIFY | IN_CLOSE_WRITE


class FilePassError(Exception):
    pass


def watch_directories(*paths, mask=ANY_CHANGE):
    """An inotify descriptor that becomes readable whenever a file in one of `paths` changes as
    mask says."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
    if fd < 0:
        raise FilePassError("inotify_init1: " + os.strerror(ctypes.get_errno()))
    for path in paths:
        if libc.inotify_add_watch(fd, os.fsencode(path), mask) < 0:
            error = ctypes.get_errno()
            os.close(fd)
            raise FilePassError("inotify_add_watch %s: %s" % (path, os.strerror(error)))
    return fd


def drain_events(fd):
    """Reads the waiting events without blocking; returns whether there were any."""
    any_read = False
    while True:
        try:
            if not os.read(fd, 65536):
                return any_read
        except BlockingIOError:
            return any_read
        any_read = True


def begin_wait(sndinput, env):
    """Starts `sndinput /wait` and returns its Popen: it ends with status 0 once the running
    instance's sound file is through, 1 (and one line on standard error) otherwise. For a
    caller that takes the capture files itself while it waits."""
    return subprocess.Popen([sndinput, "/wait"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def source_through(sndinput, env, timeout=TIMEOUT_SECONDS, start_grace=START_GRACE_SECONDS,
                   alive=None):
    """Returns once the running sndinput's sound file is through; raises FilePassError when it
    ends without being through, timeout seconds pass, or alive() (if given: whether the
    program that drives the pass still runs) turns false. A capture tool that is still being
    started (by tarvo, or just started itself) is given start_grace seconds to come up: until
    then a wait that finds no instance is begun again whenever the run directory changes."""
    started = time.monotonic()
    run_dir = env.get("SNDTOOLS_RUNDIR", "")
    while True:
        waiter = begin_wait(sndinput, env)
        try:
            while True:
                if alive is not None and not alive():
                    raise FilePassError("the pass ended before its source was through")
                left = timeout - (time.monotonic() - started)
                if left <= 0:
                    raise FilePassError("the capture tool's sound file was not through after "
                                        "%.0f s" % timeout)
                try:
                    _, error = waiter.communicate(timeout=min(left, 0.25 if alive else left))
                    break
                except subprocess.TimeoutExpired:
                    pass
        finally:
            if waiter.poll() is None:
                waiter.kill()
                waiter.wait()
        if waiter.returncode == 0:
            return
        if time.monotonic() - started > start_grace:
            raise FilePassError(error.strip() or "sndinput /wait failed (%d)" % waiter.returncode)
        _wait_for_change(run_dir, 0.1)


def _wait_for_change(directory, timeout):
    """Blocks until something changes in directory, or timeout seconds pass."""
    try:
        watch = watch_directories(directory)
    except FilePassError:
        time.sleep(timeout)
        return
    try:
        select.select([watch], [], [], timeout)
    finally:
        os.close(watch)


def through_later(sndinput, env, timeout=TIMEOUT_SECONDS):
    """source_through in a thread of its own, for a caller that takes the capture files
    itself meanwhile. Returns a function that tells whether the source is through yet; it
    raises FilePassError once the wait has failed."""
    done = threading.Event()
    failure = []

    def wait_in_background():
        try:
            source_through(sndinput, env, timeout)
        except FilePassError as error:
            failure.append(error)
        finally:
            done.set()

    threading.Thread(target=wait_in_background, daemon=True).start()

    def through():
        if failure:
            raise failure[0]
        return done.is_set()
    return through


def drained(directory, names=OUTPUT_NAMES, quiet=QUIET_SECONDS, timeout=TIMEOUT_SECONDS,
            alive=None):
    """Returns once none of names is in directory and nothing has moved there for quiet
    seconds; raises FilePassError after timeout seconds, or when alive() (if given) turns
    false meanwhile."""
    watch = watch_directories(directory)
    try:
        started = last_event = time.monotonic()
        while True:
            now = time.monotonic()
            if alive is not None and not alive():
                raise FilePassError("the pass ended before it had drained")
            left = [n for n in names if os.path.exists(os.path.join(directory, n))]
            if not left and now - last_event >= quiet:
                return
            if now - started > timeout:
                raise FilePassError("not drained after %.0f s; left in %s: %s"
                                    % (timeout, directory, " ".join(left) or "nothing"))
            # Until the names are gone only an event can change anything; then the quiet time
            # runs out by itself. The short bound lets alive() be looked at now and then.
            wait = quiet - (now - last_event) if not left else quiet
            ready, _, _ = select.select([watch], [], [], max(0.01, min(wait, 0.25)))
            if ready and drain_events(watch):
                last_event = time.monotonic()
    finally:
        os.close(watch)


def wait(sndinput, env, directory, names=OUTPUT_NAMES, quiet=QUIET_SECONDS,
         timeout=TIMEOUT_SECONDS, alive=None):
    """The whole wait for a file pass: the source through, then the exchange drained."""
    started = time.monotonic()
    source_through(sndinput, env, timeout, alive=alive)
    drained(directory, names, quiet, max(1.0, timeout - (time.monotonic() - started)), alive)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Waits until a file pass has drained: sndinput /wait, then the exchange "
                    "directory empty of the names and quiet.")
    parser.add_argument("--sndinput", default="sndinput", help="the capture tool to ask")
    parser.add_argument("--exchange", required=True, help="the exchange directory")
    parser.add_argument("--names", nargs="+", default=list(OUTPUT_NAMES),
                        help="files that must be gone (default: out.dat out.tmp)")
    parser.add_argument("--quiet", type=float, default=QUIET_SECONDS)
    parser.add_argument("--timeout", type=float, default=TIMEOUT_SECONDS)
    args = parser.parse_args(argv)
    try:
        wait(args.sndinput, dict(os.environ), args.exchange, args.names, args.quiet,
             args.timeout)
    except FilePassError as error:
        sys.stderr.write("file pass: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
