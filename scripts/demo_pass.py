#!/usr/bin/env python3
"""One pass of the demo: runs the real tarvo with the real sound tools on a file source and
a file sink, keys on a pipe, and sends "q" once the pass has drained.

Drained means: `sndinput /wait` has returned (the capture tool's sound file, with the second
of silence it adds, is through: its last file published and taken by tarvo), none of the
exchange files is left in audio/ (the playback tool has taken the last playback file), and
nothing has happened there for a while: tarvokit.file_pass, which watches audio/ through
inotify, so the wait sleeps until something moves. tarvo's console is read meanwhile.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from tarvokit import file_pass  # noqa: E402
from tarvokit.file_pass import watch_directories  # noqa: E402,F401  (importable from here too)

QUIET_SECONDS = 0.5          # no exchange event for this long before "q"
EXIT_SECONDS = 20.0          # for tarvo to stop its tools and end after "q"
EXCHANGE_FILES = ("in.dat", "in.tmp", "out.dat", "out.tmp")

class DemoError(Exception):
    pass


def sound_frames(path):
    """Frames and rate of a sound file, as sox reads it."""
    frames = int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True,
                                text=True).stdout)
    rate = int(float(subprocess.run(["soxi", "-r", path], check=True, capture_output=True,
                                    text=True).stdout))
    return frames, rate


def collect(stream, console):
    """Appends what stream gives to console until its end."""
    while True:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            return
        console += chunk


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
    console = bytearray()
    tarvo = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # tarvo's console is collected by a thread of its own while the pass drains.
    reader = threading.Thread(target=collect, args=(tarvo.stdout, console), daemon=True)
    reader.start()
    try:
        try:
            file_pass.wait(os.path.join(args.bin_dir, "sndinput"), env, audio,
                           names=EXCHANGE_FILES, quiet=QUIET_SECONDS, timeout=limit,
                           alive=lambda: tarvo.poll() is None)
        except file_pass.FilePassError as error:
            if tarvo.poll() is not None:
                raise DemoError("tarvo ended during the pass with status %d" % tarvo.returncode)
            raise DemoError("not drained: %s" % error)

        try:
            tarvo.stdin.write(b"q")
            tarvo.stdin.flush()
        except BrokenPipeError:
            raise DemoError("tarvo stopped reading keys")
        end = time.monotonic() + EXIT_SECONDS
        reader.join(EXIT_SECONDS)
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
        reader.join(1)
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
    # Every failure is one line: a file it cannot read or write (a full disk among them), a
    # program that fails, and whatever else ends the pass.
    try:
        sys.exit(main())
    except OSError as error:
        sys.stderr.write("demo pass: %s\n" % error)
        sys.exit(1)
    except subprocess.CalledProcessError as error:
        said = (error.stderr or "").strip().splitlines()
        sys.stderr.write("demo pass: %s failed: %s\n" % (os.path.basename(error.cmd[0]),
                                                         said[-1] if said else error))
        sys.exit(1)
    except Exception as error:
        sys.stderr.write("demo pass: %s: %s\n" % (type(error).__name__, error))
        sys.exit(1)
