"""What else may stand under an exchange name, met by the real tarvo: only a regular file under
the input name is read and deleted, anything else there stops the pass at once with the file
access error and stays; the stop sequence deletes a link as a link and leaves what is no file;
the stage is tarvo's own file and is never written through a link; a key ends a waiting pass at
once."""

import os
import time
import unittest

from tarvokit.tarvo_harness import QUIT, PassTest, Workspace

from tarvokit import hostile

class HostileNames(PassTest):
    def plant(self, ws, kind, name):
        return hostile.plant(self, kind, ws.path(name), ws.dir)

    def assert_left_alone(self, ws, name, kind):
        hostile.assert_left_alone(self, ws.path(name), kind, ws.dir)

    def test_only_a_regular_file_under_the_input_name_is_read(self):
        # (tarvo's arguments, where the thing stands, what it is)
        cases = [((), "audio/in.dat", "FIFO"),
                 ((), "audio/in.dat", "directory"),
                 ((), "audio/in.dat", "link to a file"),
                 (("/input=null",), "null", "device")]
        for args, name, kind in cases:
            with self.subTest(kind=kind, at=name):
                ws = Workspace(self)
                if not self.plant(ws, kind, name):
                    continue
                run = self.start(*args, workspace=ws)
                self.assert_error_stop(run, "Pfad-/Datei-Zugriffsfehler")
                self.assert_left_alone(ws, name, kind)

    def test_the_stop_sequence_deletes_only_files_and_links(self):
        # The exchange names point at things that are no exchange files; after a pass ended by
        # a key, a link is gone (what it led to stays) and the rest stands as it was.
        cases = [("/output=out.dat", "out.dat", "link to a file"),
                 ("/output=out.dat", "out.dat", "FIFO"),
                 ("/output=out.dat", "out.dat", "directory"),
                 ("/output=null", "null", "device"),
                 ("/output=audio/out.dat", "audio/out.tmp", "FIFO")]
        for arg, name, kind in cases:
            with self.subTest(kind=kind, at=name):
                ws = Workspace(self)
                if not self.plant(ws, kind, name):
                    continue
                run = self.start(arg, "/input=audio/in.dat", workspace=ws)
                run.send("q")
                self.assertEqual(run.wait_exit(), 0, run.output)
                self.assertIn(QUIT, [c.args for c in ws.calls()])
                if kind.startswith("link"):
                    self.assertFalse(os.path.lexists(ws.path(name)), "the link stayed")
                    hostile.assert_victim_untouched(self, ws.dir)
                else:
                    self.assert_left_alone(ws, name, kind)

    def test_the_stage_is_never_written_through_a_planted_link(self):
        # The playback stand-in takes nothing, so output piles up in the stage; the stage is
        # then swapped for a link to another file, and the published file goes.
        run = self.start()
        stage, published = self.ws.path("audio/out.tmp"), self.ws.path("audio/out.dat")
        self.ws.drop_input(bytes(8192))
        self.wait_until(lambda: os.path.exists(published) and os.path.exists(stage), "a stage")
        # Swapped in one step: tarvo recreates a stage it finds gone, so an unlink followed by
        # a symlink could meet a new stage in between.
        planted = os.path.join(self.ws.dir, "planted")
        os.symlink(hostile.victim(self.ws.dir), planted)
        os.replace(planted, stage)
        os.unlink(published)
        for _ in range(3):  # more output: flushes and publishes
            self.wait_until(lambda: not os.path.exists(self.ws.path("audio/in.dat")),
                            "the input file to be taken")
            self.ws.drop_input(bytes(8192))
            self.assertFalse(os.path.islink(published), "published the planted link")
        self.wait_until(lambda: not os.path.exists(self.ws.path("audio/in.dat")),
                        "the input file to be taken")
        hostile.assert_victim_untouched(self, self.ws.dir)
        self.assertFalse(os.path.islink(stage), "the planted link is still the stage")
        run.send("q")
        self.assertEqual(run.wait_exit(), 0)

    def test_a_key_ends_a_waiting_pass_at_once(self):
        run = self.start()
        time.sleep(0.3)  # well into the wait
        sent = time.time()
        run.send("q")
        stops = self.ws.wait_calls(4)[2:]
        self.assertEqual([c.args for c in stops], [QUIT, QUIT])
        self.assertLess(stops[0].time - sent, 0.1, "the pass went on after the key")
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
