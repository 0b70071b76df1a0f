"""A private PulseAudio server for tests and benches: user mode in a directory of its own
(runtime, state, config, home), a socket that takes clients without a cookie, and the modules
the caller names; it works as root, is stopped by its pid, and never touches a system or user
server. Clients reach it through client_env() (or the variables in env)."""

import ctypes
import os
import shutil
import signal
import subprocess
import time

PULSEAUDIO = shutil.which("pulseaudio")
PACTL = shutil.which("pactl")

# Variables of the caller that would lead a client to another sound server, session bus or
# ALSA configuration.
FOREIGN = ("ALSA_CONFIG_PATH", "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE",
           "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_RUNTIME_DIR",
           "DBUS_SESSION_BUS_ADDRESS", "DISPLAY")


class Unavailable(Exception):
    """pulseaudio is not installed or would not start here; the message says why."""


def null_sinks(names, rate):
    """The module lines of one null sink per name at rate Hz."""
    return [f"load-module module-null-sink sink_name={name} rate={rate} "
            f"sink_properties=device.description=Test_{name}" for name in names]


def _die_with_parent():
    # The server ends with whoever started it, even if that is killed outright.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class PulseServer:
    """modules: a function giving the lines of the server's script after its socket (null
    sinks, remap sinks) from the server itself, called at each start; by default one null sink
    at sink_rate for each of sinks."""

    def __init__(self, directory, sinks=("tarvo_a", "tarvo_b"), sink_rate=48000, modules=None,
                 cleared=()):
        self.dir = directory
        self.sinks = tuple(sinks)
        self.sink_rate = sink_rate
        self.modules = modules or (lambda server: null_sinks(server.sinks, server.sink_rate))
        self.cleared = tuple(cleared) + FOREIGN
        self.socket = os.path.join(directory, "runtime", "native")
        self.home = os.path.join(directory, "home")
        self.log = os.path.join(directory, "server.log")
        self.proc = None
        # What a client needs to find this server and no other.
        self.env = {"PULSE_SERVER": "unix:" + self.socket,
                    "PULSE_RUNTIME_PATH": os.path.join(directory, "runtime"),
                    "PULSE_CLIENTCONFIG": os.path.join(directory, "client.conf")}

    @property
    def pid(self):
        return self.proc.pid

    def client_env(self, base=None):
        """An environment whose clients (libpulse, ALSA) reach this server and nothing else:
        base (or this process's environment) without the variables that lead elsewhere."""
        env = {k: v for k, v in (base or os.environ).items() if k not in self.cleared}
        env.update(self.env, HOME=self.home)
        return env

    def start(self, timeout=15):
        """Starts the server and waits until it answers; raises Unavailable when it cannot."""
        if not (PULSEAUDIO and PACTL):
            raise Unavailable("pulseaudio and pactl are not installed (Debian pulseaudio, "
                              "pulseaudio-utils)")
        for sub in ("runtime", "state", "config", "home"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700, exist_ok=True)
        if len(self.socket) > 100:
            raise Unavailable("socket path too long for a unix socket: " + self.socket)
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 "
                    f"socket={self.socket}\n")
            for line in self.modules(self):
                f.write(line + "\n")
        with open(self.env["PULSE_CLIENTCONFIG"], "w") as f:
            f.write("autospawn = no\n")
        env = self.client_env()
        env.update(XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   PULSE_STATE_PATH=os.path.join(self.dir, "state"),
                   # No session bus: the server must not meet (or be refused by) a desktop's.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.dir, "no-bus"))
        del env["PULSE_SERVER"]
        # -n: no default script, only ours; as root it warns and runs in user mode all the
        # same; no real-time scheduling, so a busy machine is not starved by the server.
        self.proc = subprocess.Popen(
            [PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--system=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
             "--log-target=file:" + self.log, "--log-level=notice", "-F", script],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, start_new_session=True, preexec_fn=_die_with_parent)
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
        result = subprocess.run([PACTL, *args], env=self.client_env(),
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

    def server_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _log_tail(self):
        return " | ".join(self.server_log().splitlines()[-5:]) or "no log"
