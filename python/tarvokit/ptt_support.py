"""Shared pieces of the push-to-talk suites: the keying program under test, the processes it
leaves behind, and a rigctld of Debian's hamlib on a free port of 127.0.0.1."""

import os
import select
import shutil
import signal
import socket
import subprocess
import time

DRIVER = os.environ.get("PTT_DRIVER", "")
MODEM_LINES = os.environ.get("PTT_MODEM_LINES", "")
# Seconds within which a guardian unkeys once its tool has died: well before the 2 s without a
# heartbeat after which it would unkey anyway, so that a test sees which of the two acted.
AT_ONCE = 1.5


class Driver:
    """The keying program, driven line by line over its standard input and output."""

    def __init__(self, setting, env=None):
        self.process = subprocess.Popen(
            [DRIVER, setting], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env)
        self.pending = b""

    @property
    def pid(self):
        return self.process.pid

    def read_line(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError("no answer from the keying program; so far %r" % self.pending)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError("the keying program ended; stderr: %r" %
                                     self.process.stderr.read())
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        return self.read_line()

    def end_input(self):
        self.process.stdin.close()

    def wait(self, timeout=10.0):
        return self.process.wait(timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if not stream.closed:
                stream.close()


def run_driver(setting, env=None, timeout=30.0):
    """Runs the keying program with no commands: its exit status and standard error."""
    done = subprocess.run([DRIVER, setting], stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, timeout=timeout)
    return done.returncode, done.stderr.decode()


def children(pid):
    """Process ids whose parent is pid."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


class Watch:
    """Waits for a process that is not our child to end, through a pidfd."""

    def __init__(self, pid):
        self.fd = os.pidfd_open(pid)

    def ended(self, timeout=10.0):
        return bool(select.select([self.fd], [], [], timeout)[0])

    def close(self):
        os.close(self.fd)


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Rigctld:
    """rigctld -m 1 (hamlib's dummy rig) on 127.0.0.1, asked for its PTT state over its text
    protocol. The dummy rig has no PTT unless given a type: -P RIG makes it keep one."""

    def __init__(self, ptt_type="RIG"):
        self.port = free_port()
        command = ["rigctld", "-m", "1", "-T", "127.0.0.1", "-t", str(self.port)]
        if ptt_type:
            command += ["-P", ptt_type]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("rigctld did not start on port %d" % self.port)
                time.sleep(0.05)

    @property
    def setting(self):
        return "rigctld:127.0.0.1:%d" % self.port

    def ptt(self):
        """The rig's PTT state: 1 keyed, 0 not. On a loaded machine rigctld now and then
        closes (or resets) a new connection before it answers; such a query is asked again."""
        answer = b""
        for attempt in range(10):
            answer = b""
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as connection:
                    connection.sendall(b"t\n")
                    while not answer.endswith(b"\n"):
                        chunk = connection.recv(256)
                        if not chunk:
                            break
                        answer += chunk
            except ConnectionResetError:
                pass
            if answer.strip().isdigit():
                return int(answer.strip())
            time.sleep(0.05 * (attempt + 1))
        raise AssertionError("rigctld gave no PTT state: %r" % answer)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def have_rigctld():
    return shutil.which("rigctld") is not None
