#!/usr/bin/env python3
"""One pass of the demo: runs the real tarvo with the real sound tools on a file source and
a file sink, keys on a pipe, and sends "q" once the pass has drained.

Drained means: the capture tool has logged that the file and the second of silence it adds
after a file are through, none of the exchange files is left in audio/ (tarvo has taken the
last capture file and the playback tool the last playback file), and nothing has happened
there for a while. The exchange and run directories are watched through inotify, so the
wait sleeps until something moves.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

QUIET_SECONDS = 0.5          # no exchange event for this long before "q"
EXIT_SECONDS = 20.0          # for tarvo to stop its tools and end after "q"
EXCHANGE_FILES = ("in.dat", "in.tmp", "out.dat", "out.tmp")
# What the capture tool logs once a file source and its second of silence are published.
SOURCE_THROUGH = re.compile(r"sndinput\[\d+\]: .*second of silence are through")

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_FROM, IN_MOVED_TO = 0x2, 0x8, 0x40, 0x80
IN_CREATE, IN_DELETE, IN_NONBLOCK, IN_CLOEXEC = 0x100, 0x200, 0x800, 0x80000


class DemoError(Exception):
    pass


def watch_directories(*paths):
    """An inotify descriptor that becomes readable whenever a file in one of `paths` changes."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
    if fd < 0:
        raise DemoError("inotify_init1: " + os.strerror(ctypes.get_errno()))
    mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
    for path in paths:
        if libc.inotify_add_watch(fd, os.fsencode(path), mask) < 0:
            os.close(fd)
            raise DemoError("inotify_add_watch: " + os.strerror(ctypes.get_errno()))
    return fd


def source_through(rundir):
    try:
        with open(os.path.join(rundir, "sndinput.log"), errors="replace") as log:
            return SOURCE_THROUGH.search(log.read()) is not None
    except FileNotFoundError:
        return False


def sound_frames(path):
    """Frames and rate of a sound file, as sox reads it."""
    frames = int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True,
                                text=True).stdout)
    rate = int(float(subprocess.run(["soxi", "-r", path], check=True, capture_output=True,
                                    text=True).stdout))
    return frames, rate


def stop_tools(env):
    for tool in ("sndinput", "sndoutpt"):
        subprocess.run([tool, "/quit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)


def run_pass(args):
    frames, rate = sound_frames(args.source)
    limit = 60.0 + 4.0 * frames / rate

    work = tempfile.mkdtemp(prefix="tarvo-demo-pass-")
    audio = os.path.join(work, "audio")
    rundir = os.path.join(work, "run")
    os.mkdir(audio)
    os.mkdir(rundir, 0o700)
    env = dict(os.environ)
    env.update({
        "PATH": args.bin_dir + os.pathsep + env.get("PATH", ""),
        "SNDTOOLS_RUNDIR": rundir,
        "SNDTOOLS_LOG": "1",
        "SNDINPUT_SOURCE": "file:" + os.path.abspath(args.source),
        "SNDOUTPT_SINK": "file:" + os.path.abspath(args.sink),
    })
    # Further options (such as /period= and /window=) go after the demo's own.
    command = [os.path.join(args.bin_dir, "tarvo"), "/" + args.direction,
               "/factor=%d" % args.factor, "/freq=" + args.freq]
    command += list(getattr(args, "option", None) or ())
    if os.path.exists(args.sink):
        os.remove(args.sink)
    watch = watch_directories(audio, rundir)
    console = bytearray()
    tarvo = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        started = last_event = time.monotonic()
        through = False
        stdout_open = True
        while True:
            ready, _, _ = select.select([watch] + ([tarvo.stdout] if stdout_open else []),
                                        [], [], 0.25)
            now = time.monotonic()
            if tarvo.stdout in ready:
                chunk = os.read(tarvo.stdout.fileno(), 65536)
                if not chunk:
                    stdout_open = False
                console += chunk
            if watch in ready:
                while True:
                    try:
                        if not os.read(watch, 65536):
                            break
                    except BlockingIOError:
                        break
                last_event = now
                through = through or source_through(rundir)
            if tarvo.poll() is not None:
                raise DemoError("tarvo ended during the pass with status %d" % tarvo.returncode)
            left = [f for f in EXCHANGE_FILES if os.path.exists(os.path.join(audio, f))]
            if through and not left and now - last_event >= QUIET_SECONDS:
                break
            if now - started > limit:
                raise DemoError("not drained after %.0f s: the capture tool %s, left in audio/: %s"
                                % (limit, "is through" if through else "has not logged its end",
                                   " ".join(left) or "nothing"))

        try:
            tarvo.stdin.write(b"q")
            tarvo.stdin.flush()
        except BrokenPipeError:
            raise DemoError("tarvo stopped reading keys")
        end = time.monotonic() + EXIT_SECONDS
        while stdout_open and time.monotonic() < end:
            ready, _, _ = select.select([tarvo.stdout], [], [], end - time.monotonic())
            if ready:
                chunk = os.read(tarvo.stdout.fileno(), 65536)
                stdout_open = bool(chunk)
                console += chunk
        status = tarvo.wait(timeout=max(0.1, end - time.monotonic()))
        if status != 0:
            raise DemoError("tarvo ended with status %d after q" % status)
        if not os.path.isfile(args.sink):
            raise DemoError("the playback tool left no " + args.sink)
    except (DemoError, subprocess.TimeoutExpired) as error:
        if tarvo.poll() is None:
            tarvo.kill()
            tarvo.wait()
        stop_tools(env)
        sys.stderr.write("demo pass %s failed: %s\n" % (args.direction, error))
        sys.stderr.write("tarvo's console:\n%s\n" % console.decode(errors="replace")[-2000:])
        for log in sorted(os.listdir(rundir)):
            if log.endswith(".log"):
                with open(os.path.join(rundir, log), errors="replace") as f:
                    sys.stderr.write("%s:\n%s" % (log, f.read()[-2000:]))
        return 1
    finally:
        os.close(watch)
        if args.console:
            with open(args.console, "wb") as f:
                f.write(bytes(console))
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("direction", choices=("tx", "rx"))
    parser.add_argument("source", help="sound file the capture tool reads")
    parser.add_argument("sink", help="WAV file the playback tool writes")
    parser.add_argument("--bin-dir", required=True, help="directory of tarvo and its tools")
    parser.add_argument("--factor", type=int, default=3)
    parser.add_argument("--freq", default="1750")
    parser.add_argument("--console", help="file that receives tarvo's console output")
    parser.add_argument("--option", action="append", metavar="/NAME=VALUE",
                        help="a further tarvo option passed as it is, such as /period=16 or "
                             "/window=1.5 (may be given more than once)")
    args = parser.parse_args()
    return run_pass(args)


if __name__ == "__main__":
    sys.exit(main())
