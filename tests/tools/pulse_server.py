"""A private PulseAudio server for tests: user mode in a directory of its own (runtime, state,
home), a socket that takes clients without a cookie, null sinks by name; it works as root, is
stopped by its pid, and never touches the user's own server. Clients reach it through env."""

import os
import shutil
import signal
import subprocess
import time

PULSEAUDIO = shutil.which("pulseaudio")
PACTL = shutil.which("pactl")


class Unavailable(Exception):
    """pulseaudio is not installed or would not start here; the message says why."""


class PulseServer:
    def __init__(self, directory, sinks=("tarvo_a", "tarvo_b"), sink_rate=48000):
        self.dir = directory
        self.sinks = tuple(sinks)
        self.sink_rate = sink_rate
        self.socket = os.path.join(directory, "runtime", "native")
        self.proc = None
        # What a client needs to find this server and no other.
        self.env = {"PULSE_SERVER": "unix:" + self.socket,
                    "PULSE_RUNTIME_PATH": os.path.join(directory, "runtime")}

    def start(self, timeout=10):
        """Starts the server and waits until it answers; raises Unavailable when it cannot."""
        if not (PULSEAUDIO and PACTL):
            raise Unavailable("pulseaudio and pactl are not installed (Debian pulseaudio, "
                              "pulseaudio-utils)")
        for sub in ("runtime", "state", "home"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700, exist_ok=True)
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 "
                    f"socket={self.socket}\n")
            for name in self.sinks:
                f.write(f"load-module module-null-sink sink_name={name} rate={self.sink_rate} "
                        f"sink_properties=device.description=Test_{name}\n")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "DBUS_", "XDG_")) and k != "DISPLAY"}
        env.update(self.env, HOME=os.path.join(self.dir, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   PULSE_STATE_PATH=os.path.join(self.dir, "state"))
        self.log = os.path.join(self.dir, "server.log")
        # -n: no default script, only ours; as root it warns and runs in user mode all the same.
        self.proc = subprocess.Popen(
            [PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--system=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
             "--log-target=file:" + self.log, "--log-level=notice", "-F", script],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, start_new_session=True)
        deadline = time.monotonic() + timeout
        while self.pactl("info", check=False).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise Unavailable("pulseaudio did not start: " + self._log_tail())
            time.sleep(0.05)

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)  # in case a test stopped it
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None

    def pactl(self, *args, check=True):
        result = subprocess.run([PACTL, *args], env=dict(os.environ, **self.env),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=10)
        if check and result.returncode != 0:
            raise AssertionError(f"pactl {' '.join(args)}: {result.stderr.strip()}")
        return result

    def short_list(self, what):
        """The rows of `pactl list short WHAT` (sinks, sources, sink-inputs, ...), split at tabs."""
        return [row.split("\t") for row in self.pactl("list", "short", what).stdout.splitlines()]

    def unload_sink(self, name):
        """Unloads the null sink of that name (and with it its monitor source)."""
        for row in self.short_list("modules"):
            if row[1] == "module-null-sink" and f"sink_name={name} " in row[2] + " ":
                self.pactl("unload-module", row[0])
                return
        raise AssertionError(f"no null sink {name} is loaded")

    def _log_tail(self):
        try:
            with open(self.log) as f:
                return " | ".join(f.read().splitlines()[-5:]) or "no log"
        except FileNotFoundError:
            return "no log"
