"""The sound server's devices (pulse: names) through the real libpulse code, against a private
PulseAudio with two null sinks: a tone played into one sink comes out of its monitor alone, a
monitor is captured, unknown names and an absent or stalled server are refused at start, a
removed sink is reported and not traded for another, a stalled server is reported,
--list-devices shows the server's, the radio side through ALSA's pulse plugin (which the
server may move unseen) is warned of, and an ALSA name that only leads to the server is opened
on it directly."""

import os
import shutil
import signal
import struct
import subprocess
import time

from tarvokit.pulse import PulseServer, Unavailable
from tarvokit.processes import process_alive
from tarvokit.tool_tests import (RATE, SNDINPUT, SNDOUTPT, ToolCase, baseband_tone, decode, encode, phase_step_errors, publish_files, real_tone_frequency, take_files, tone_frequency, tones)

PAREC = shutil.which("parec")
PACAT = shutil.which("pacat")
RAW = ["--raw", f"--rate={RATE}", "--channels=1", "--format=s16le"]


class ServerCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.server = PulseServer(self.path("pulse"))
        try:
            self.server.start()
        except Unavailable as reason:
            self.skipTest(str(reason))
        if not (PAREC and PACAT):
            self.skipTest("parec and pacat are not installed (Debian pulseaudio-utils)")
        # The tools end before the server does.
        self.addCleanup(self.server.stop)
        self.addCleanup(self.tool, SNDOUTPT, "/quit")
        self.addCleanup(self.tool, SNDINPUT, "/quit")
        self.env.update(self.server.env)

    def client(self, program, *args, stdout=subprocess.DEVNULL):
        """A pulseaudio-utils client of the private server, stopped by its pid at the end."""
        proc = subprocess.Popen([program, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.DEVNULL)

        def stop():
            proc.terminate()
            proc.wait(5)
        self.addCleanup(stop)
        return proc

    def record(self, source):
        """Starts recording source; returns a function giving what it has recorded so far."""
        path = self.path(source + ".raw")
        out = open(path, "wb")
        self.addCleanup(out.close)
        self.client(PAREC, "-d", source, "--latency-msec=20", *RAW, stdout=out)

        def values():
            with open(path, "rb") as f:
                data = f.read()
            return [v / 32768 for v in struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])]
        return values

    def streams(self):
        """The tools' streams on the server: sink inputs and source outputs, parec's and
        pacat's left out."""
        rows = self.server.short_list("sink-inputs") + self.server.short_list("source-outputs")
        clients = {row[0]: row[2] for row in self.server.short_list("clients")}
        return [row for row in rows if clients.get(row[2], "").startswith("snd")]


class PlayAndCapture(ServerCase):
    def test_a_tone_played_into_a_sink_comes_out_of_its_monitor_alone(self):
        dec, fc, offset = 12, 1750, -200
        named, other = self.record("tarvo_b.monitor"), self.record("tarvo_a.monitor")
        # One setting for the radio side: its source before the comma, its sink after it.
        self.start_output(dec, fc, SNDTOOLS_SIDE="radio",
                          SNDTOOLS_RADIO_DEVICE="pulse:tarvo_a.monitor,tarvo_b")
        stream_rate = RATE / dec
        count = int(2 * stream_rate)
        publish_files(os.path.join(self.audio, "out.dat"),
                      encode(baseband_tone(offset, count, stream_rate)),
                      [4 * 256] * (count // 256) + [4 * (count % 256)])

        def loud(values):
            return [k for k, v in enumerate(values) if abs(v) > 0.1]

        def ended():
            values = named()
            at = loud(values)
            return at and len(values) - at[-1] > RATE // 4

        # The queue plays out; then the sink gets silence again.
        self.wait_for(ended, what="the tone's end on the monitor")
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        played = named()
        at = loud(played)
        self.assertAlmostEqual(at[-1] - at[0], count * dec, delta=0.02 * count * dec)
        tone = played[at[0]:at[-1]]
        steady = tone[len(tone) // 10:len(tone) * 9 // 10]
        self.assertAlmostEqual(real_tone_frequency(steady, fc + offset), fc + offset, delta=1.0)
        self.assertEqual(loud(other()), [], "the tone reached the other sink")
        log = self.log("sndoutpt")
        self.assertIn("sink: pulse:tarvo_a.monitor,tarvo_b: 11025 Hz, 1 channel(s)", log)
        self.assertIn("on sink tarvo_b; the server grants a buffer of", log)
        self.assertIn("device underruns: 0,", log)

    def test_a_monitor_is_captured(self):
        dec, fc, offset = 4, 1450, 300
        tone = self.path("tone.raw")
        with open(tone, "wb") as f:
            f.write(struct.pack(f"<{4 * RATE}h",
                                *(round(16000 * v) for v in tones([fc + offset], 4, amplitude=1))))
        # The voice side's setting: the source before the comma.
        self.start_input(dec, fc, SNDTOOLS_SIDE="voice",
                         SNDTOOLS_VOICE_DEVICE="pulse:tarvo_b.monitor,tarvo_a")
        self.client(PACAT, "-d", "tarvo_b", *RAW, tone)
        until = time.monotonic() + 3
        samples = decode(take_files(self, os.path.join(self.audio, "in.dat"),
                                    lambda: time.monotonic() > until))
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        stream_rate = RATE / dec
        at = [k for k, z in enumerate(samples) if abs(z) > 2000]
        self.assertGreater(len(at), stream_rate, "less than a second of the tone came")
        steady = samples[at[0] + int(0.2 * stream_rate):at[-1] - int(0.2 * stream_rate)]
        self.assertAlmostEqual(tone_frequency(steady, stream_rate), offset, delta=1.0)
        self.assertEqual(phase_step_errors(steady, offset, stream_rate), [])
        log = self.log("sndinput")
        self.assertIn("on source tarvo_b.monitor; the server grants fragments of", log)
        self.assertIn("device overruns: 0,", log)


INPUT_ARGS = ["/dec=4", "/fc=1450", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat"]
OUTPUT_ARGS = ["/dec=12", "/fc=1750", "/chunk=512", "/fn=audio/out.dat"]


class Refusals(ServerCase):
    def assert_refused(self, program, args, env, *words):
        began = time.monotonic()
        result = self.tool(program, *args, **env)
        self.assertLess(time.monotonic() - began, 3, "the start waited for the server")
        self.assertEqual(result.returncode, 1, result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)
        self.assertFalse(process_alive(self.instance_pid(os.path.basename(program))))

    def test_names_the_server_does_not_know_are_refused_at_start(self):
        for program, args, env, words in [
                (SNDOUTPT, OUTPUT_ARGS, {"SNDOUTPT_SINK": "pulse:no_such_sink"},
                 ["pulse:no_such_sink", "has no sink no_such_sink"]),
                (SNDINPUT, INPUT_ARGS, {"SNDINPUT_SOURCE": "device:pulse:no_such_source"},
                 ["has no source no_such_source"]),
                # A sink is no source: the capture tool takes the part before the comma.
                (SNDINPUT, INPUT_ARGS, {"SNDINPUT_SOURCE": "pulse:tarvo_a,tarvo_a.monitor"},
                 ["has no source tarvo_a"]),
                (SNDINPUT, INPUT_ARGS, {"SNDINPUT_SOURCE": "pulse:a,b,c"},
                 ["pulse:a,b,c", "one source and one sink"]),
                (SNDOUTPT, OUTPUT_ARGS,
                 {"SNDOUTPT_SINK": "pulse:tarvo_a", "PULSE_SERVER": "unix:" + self.path("none")},
                 ["pulse:tarvo_a", "cannot reach the sound server"])]:
            with self.subTest(env=env):
                self.assert_refused(program, args, env, *words)

    def test_a_server_that_does_not_answer_holds_nothing_up(self):
        os.kill(self.server.proc.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.server.proc.pid, signal.SIGCONT)
        self.assert_refused(SNDOUTPT, OUTPUT_ARGS, {"SNDOUTPT_SINK": "pulse:tarvo_a"},
                            "pulse:tarvo_a", "does not answer within 1 s")
        began = time.monotonic()
        result = self.tool(SNDINPUT, "--list-devices")
        self.assertLess(time.monotonic() - began, 3)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("pulse:", result.stdout)


class Listing(ServerCase):
    def test_the_servers_devices_are_listed_after_alsas(self):
        for program, names in [(SNDINPUT, ["pulse:tarvo_a.monitor", "pulse:tarvo_b.monitor"]),
                               (SNDOUTPT, ["pulse:tarvo_a", "pulse:tarvo_b"])]:
            result = self.tool(program, "--list-devices")
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.splitlines()
            self.assertEqual([n for n in lines if n.startswith("pulse:")], names)
            self.assertEqual(lines[-1].strip(), "Monitor of Test_tarvo_b"
                             if program == SNDINPUT else "Test_tarvo_b")
        result = self.tool(SNDOUTPT, "--list-devices", PULSE_SERVER="unix:" + self.path("none"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("pulse:", result.stdout)


class DeviceFaults(ServerCase):
    def test_a_removed_sink_is_reported_and_not_traded_for_another(self):
        # Without its stream pinned the server would move it to tarvo_a, the default sink.
        for program, start, env, gone in [
                (SNDOUTPT, self.start_output, {"SNDOUTPT_SINK": "pulse:tarvo_b"},
                 "sink tarvo_b is gone"),
                (SNDINPUT, self.start_input, {"SNDINPUT_SOURCE": "pulse:tarvo_b.monitor"},
                 "source tarvo_b.monitor is gone")]:
            with self.subTest(program=os.path.basename(program)):
                if not any(row[1] == "tarvo_b" for row in self.server.short_list("sinks")):
                    self.server.pactl("load-module", "module-null-sink", "sink_name=tarvo_b")
                start(12, 1750, **env)
                self.wait_for(lambda: len(self.streams()) == 1, what="the tool's stream")
                self.server.unload_sink("tarvo_b")
                name = os.path.basename(program)
                self.wait_for(lambda: gone in self.log(name), what="the loss in the log")
                time.sleep(0.3)
                self.assertEqual(self.streams(), [], "the stream went on elsewhere")
                self.assertEqual(self.tool(program, "/quit").returncode, 0)

    def test_a_restarted_server_is_lost_and_found_again_on_the_same_device(self):
        # The capture tool takes the server's default source, tarvo_a's monitor. The server
        # restarts with tarvo_b first, so that its default is another source now: the tool
        # opens the one it had again, and its files come again.
        published = os.path.join(self.audio, "in.dat")
        self.start_input(12, 1750, SNDINPUT_SOURCE="pulse:")
        self.wait_for(lambda: os.path.exists(published), what="a capture file")
        self.server.stop()
        self.wait_for(lambda: "sound device pulse: lost (" in self.log("sndinput"),
                      what="the loss in the log")
        self.server.sinks = ("tarvo_b", "tarvo_a")
        self.server.start()
        self.wait_for(lambda: "sound device pulse: is back: pulse:tarvo_a.monitor" in
                      self.log("sndinput"), timeout=10, what="the same source to be back")
        os.unlink(published)
        self.wait_for(lambda: os.path.exists(published), what="capture files again")
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)

    def test_a_stalled_server_is_reported_within_seconds(self):
        for program, start, env, stalled in [
                (SNDOUTPT, self.start_output, {"SNDOUTPT_SINK": "pulse:tarvo_b"},
                 "sink tarvo_b has taken nothing for 2 s"),
                (SNDINPUT, self.start_input, {"SNDINPUT_SOURCE": "pulse:tarvo_b.monitor"},
                 "source tarvo_b.monitor has given nothing for 2 s")]:
            with self.subTest(program=os.path.basename(program)):
                start(12, 1750, **env)
                os.kill(self.server.proc.pid, signal.SIGSTOP)
                try:
                    self.wait_for(lambda: stalled in self.log(os.path.basename(program)),
                                  timeout=5, what="the stall in the log")
                finally:
                    os.kill(self.server.proc.pid, signal.SIGCONT)
                self.assertEqual(self.tool(program, "/quit").returncode, 0)


class ThroughAlsasPlugin(ServerCase):
    def test_the_radio_side_through_alsas_pulse_plugin_is_warned_of_once(self):
        # ALSA's pulse plugin, by its name or as the default device, leaves the server free to
        # move the stream when its device goes away; the server's own names pin it, and the
        # voice side may follow the operator's headset.
        with open(self.path(".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\n")
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)
        for program, side, device, warned in [
                (SNDOUTPT, "radio", "pulse", True),
                (SNDINPUT, "radio", "pulse", True),
                (SNDOUTPT, "radio", "default", True),
                (SNDINPUT, "radio", "default", True),
                (SNDOUTPT, "voice", "pulse", False),
                (SNDINPUT, "voice", "default", False),
                (SNDOUTPT, "radio", "pulse:tarvo_b", False),
                (SNDINPUT, "radio", "pulse:tarvo_b.monitor", False)]:
            name = os.path.basename(program)
            with self.subTest(program=name, side=side, device=device):
                terminal = self.path(f"{name}-{side}-{device}.txt")
                variable = "SNDTOOLS_RADIO_DEVICE" if side == "radio" else "SNDTOOLS_VOICE_DEVICE"
                args = (["/dec=12", "/fc=1750", "", "/chunk=512", "/fn=audio/out.dat"]
                        if program == SNDOUTPT else
                        ["/dec=12", "/fc=1750", "/chunk=512", "/maxsize=8192", "/of=audio/in.dat"])
                with open(terminal, "w") as stderr:
                    result = subprocess.run(
                        [program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=stderr, text=True, cwd=self.dir, timeout=30,
                        env=dict(self.env, SNDTOOLS_SIDE=side, **{variable: device}))
                self.assertEqual(result.returncode, 0)
                self.wait_for(lambda: "source: " in self.log(name) or "sink: " in self.log(name),
                              what="the device to be open")
                time.sleep(0.3)  # the warning comes as the device thread starts
                self.assertEqual(self.tool(program, "/quit").returncode, 0)
                with open(terminal) as f:
                    told = f.read()
                line = f"ALSA's {device} may be moved by the sound server unseen; use pulse:NAME"
                if warned:
                    self.assertEqual(told, f"\n{name}: {line}\n")
                    self.assertEqual(self.log(name).count(line), 1)
                else:
                    self.assertEqual(told, "")
                    self.assertNotIn("unseen", self.log(name))
                os.unlink(os.path.join(self.run_dir, name + ".log"))


class AlsaNamesOnTheServer(ServerCase):
    def test_an_alsa_name_that_only_leads_to_the_server_is_opened_on_it_directly(self):
        # The definition names the server: the tools reach it without PULSE_SERVER, as their
        # own clients (not the plugin's), on the source and sink it names.
        with open(self.path(".asoundrc"), "w") as f:
            f.write(f"""pcm.live {{
  type asym
  capture.pcm {{ type pulse server "unix:{self.server.socket}" device "tarvo_b.monitor" }}
  playback.pcm "live_sink"
}}
pcm.live_sink {{ type pulse server "unix:{self.server.socket}" device "tarvo_b" }}
""")
        self.env["HOME"] = self.dir
        self.env.pop("ALSA_CONFIG_PATH", None)
        away = {"PULSE_SERVER": "unix:" + self.path("none")}
        dec, fc, offset = 12, 1750, -200
        played = self.record("tarvo_b.monitor")
        self.start_output(dec, fc, SNDOUTPT_SINK="device:live", **away)
        self.start_input(dec, fc, SNDINPUT_SOURCE="device:live", **away)
        stream_rate = RATE / dec
        count = int(2 * stream_rate)
        publish_files(os.path.join(self.audio, "out.dat"),
                      encode(baseband_tone(offset, count, stream_rate)),
                      [4 * 256] * (count // 256) + [4 * (count % 256)])

        def ended():
            at = [k for k, v in enumerate(played()) if abs(v) > 0.1]
            return at and len(played()) - at[-1] > RATE // 2

        # What comes back until the tone on the sink has ended (and half a second more).
        samples = decode(take_files(self, os.path.join(self.audio, "in.dat"), ended))
        clients = {row[2] for row in self.server.short_list("clients")}
        self.assertTrue({"sndinput", "sndoutpt"} <= clients, clients)
        self.assertEqual(self.tool(SNDOUTPT, "/quit").returncode, 0)
        self.assertEqual(self.tool(SNDINPUT, "/quit").returncode, 0)
        self.assertGreater(len([v for v in played() if abs(v) > 0.1]), RATE,
                           "less than a second of the tone reached the sink")
        at = [k for k, z in enumerate(samples) if abs(z) > 2000]
        self.assertGreater(len(at), stream_rate, "less than a second of the tone came back")
        steady = samples[at[0] + int(0.2 * stream_rate):at[-1] - int(0.2 * stream_rate)]
        self.assertAlmostEqual(tone_frequency(steady, stream_rate), offset, delta=1.0)
        self.assertIn("sink: live (ALSA, the sound server's tarvo_b directly): 11025 Hz, "
                      "1 channel(s)", self.log("sndoutpt"))
        self.assertIn("source: live (ALSA, the sound server's tarvo_b.monitor directly): "
                      "11025 Hz, 1 channel(s)", self.log("sndinput"))


if __name__ == "__main__":
    import unittest
    unittest.main()
