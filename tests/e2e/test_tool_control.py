"""How tarvo starts and stops the sound tools: no shell between, the detach
prefix of "/xp" on the start commands only, a detached tool that keeps
running holding nothing up, and a tool PATH lacks run from beside tarvo."""

import os
import unittest

from tarvokit.tarvo_harness import (KEY_HELP, QUIT, RECEIVE_CAPTURE, RECEIVE_PLAYBACK, TRANSMIT_CAPTURE,
                           TRANSMIT_LINE, TRANSMIT_PLAYBACK, PipeRun, TerminalRun, Workspace)


class ToolControlTest(unittest.TestCase):
    def test_transmit_detached_starts_and_plain_stops(self):
        # The stand-ins sleep on after a start, as real tools keep running.
        ws = Workspace(self, standin_sleep=60)
        run = TerminalRun(self, ws, ["/tx", "/xp"])
        run.wait_for(KEY_HELP)
        ws.wait_calls(2)
        run.wait_for(TRANSMIT_LINE)
        run.send("\r")
        ws.wait_calls(6)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        calls = ws.calls()
        # Detached tools log in whatever order they get to run; the stop
        # commands are waited for, in order.
        self.assertEqual(sorted((c.tool, c.args) for c in calls[:2]),
                         [("sndinput", TRANSMIT_CAPTURE), ("sndoutpt", TRANSMIT_PLAYBACK)])
        self.assertEqual([(c.tool, c.args) for c in calls[2:4]],
                         [("sndinput", QUIT), ("sndoutpt", QUIT)])
        tarvo_session = run.proc.pid  # tarvo leads the session of its terminal
        for call in calls:
            if call.args == QUIT:
                self.assertEqual(call.session, tarvo_session, "a stop command was detached")
            else:
                self.assertNotEqual(call.session, tarvo_session, f"{call.line} not detached")
                self.assertTrue(os.path.exists(f"/proc/{call.pid}"), f"{call.line} ended")
        self.assertEqual(len(calls), 8)

    def test_plain_starts_run_in_their_own_process_group_with_no_keyboard(self):
        ws = Workspace(self)
        run = TerminalRun(self, ws)
        run.wait_for(KEY_HELP)
        ws.wait_calls(2)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        for call in ws.calls():
            self.assertEqual(call.session, run.proc.pid)
            self.assertNotEqual(call.group, run.proc.pid, "the interrupt key would reach it")
            self.assertEqual(call.group, call.pid)

    def test_file_names_reach_the_tools_unchanged(self):
        ws = Workspace(self)
        run = PipeRun(self, ws, ["/input=rx;$HOME/in.dat", "/output=*.dat"])
        run.wait_for("RECEIVING")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        calls = ws.calls()
        self.assertEqual(calls[0].args[-1], "/of=rx;$HOME/in.dat")
        self.assertEqual(calls[1].args[-1], "/fn=*.dat")

    def test_a_tool_that_cannot_be_found_leaves_the_pass_waiting_for_a_key(self):
        ws = Workspace(self)
        os.remove(ws.path("bin", "sndinput"))
        # Neither on PATH nor beside tarvo's executable.
        run = PipeRun(self, ws, env={"PATH": ws.path("bin")}, tarvo=ws.tarvo_copy())
        run.wait_for("RECEIVING")
        ws.wait_calls(1)
        self.assertIsNone(run.proc.poll())
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual([(c.tool, c.args) for c in ws.calls()],
                         [("sndoutpt", RECEIVE_PLAYBACK), ("sndoutpt", QUIT)])

    def test_a_tool_that_path_lacks_runs_from_beside_tarvo_and_one_on_path_wins(self):
        ws = Workspace(self)
        os.remove(ws.path("bin", "sndinput"))
        tarvo = ws.tarvo_copy(beside=("sndinput", "sndoutpt"))
        run = PipeRun(self, ws, env={"PATH": ws.path("bin")}, tarvo=tarvo)
        run.wait_for("RECEIVING")
        ws.wait_calls(1)
        ws.wait_calls(1, log=ws.beside_log)
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual([(c.tool, c.args) for c in ws.calls(ws.beside_log)],
                         [("sndinput", RECEIVE_CAPTURE), ("sndinput", QUIT)])
        self.assertEqual([(c.tool, c.args) for c in ws.calls()],
                         [("sndoutpt", RECEIVE_PLAYBACK), ("sndoutpt", QUIT)])

if __name__ == "__main__":
    unittest.main()
