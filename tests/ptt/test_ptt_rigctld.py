"""Push-to-talk against Debian's real rigctld with the dummy rig: keyed after key, unkeyed after
unkey, a stop signal or the end of the program, and after SIGKILL through the guardian; a
rigctld that cannot be reached or cannot key is reported."""

import os
import signal
import time
import unittest

from tarvokit.ptt_support import (AT_ONCE, Driver, Rigctld, Watch, children, free_port, have_rigctld,
                         kill_quietly, run_driver)


def setUpModule():
    if not have_rigctld():
        raise unittest.SkipTest("rigctld is not installed (Debian package libhamlib-utils)")


class KeyingTest(unittest.TestCase):
    def setUp(self):
        self.rig = Rigctld()
        self.addCleanup(self.rig.stop)
        self.driver = Driver(self.rig.setting)
        self.addCleanup(self.driver.close)
        self.assertEqual(self.driver.read_line(), "ready")

    def key(self):
        self.assertEqual(self.driver.send("key"), "keyed")
        self.assertEqual(self.rig.ptt(), 1)

    def guardian(self, leaving_out=()):
        found = [pid for pid in children(self.driver.pid) if pid not in leaving_out]
        self.assertEqual(len(found), 1, "one guardian while keyed")
        return found[0]

    def test_key_and_unkey_follow_the_commands(self):
        self.assertEqual(self.rig.ptt(), 0)
        self.key()
        self.assertEqual(self.driver.send("key"), "keyed")  # keying twice keeps one guardian
        self.guardian()
        self.assertEqual(self.driver.send("unkey"), "unkeyed")
        self.assertEqual(self.rig.ptt(), 0)
        self.assertEqual(children(self.driver.pid), [], "the guardian is dismissed on unkey")
        # Keyed again at once: the dismissed guardian must not unkey behind the new key.
        self.key()
        time.sleep(0.3)
        self.assertEqual(self.rig.ptt(), 1)
        self.driver.end_input()
        self.assertEqual(self.driver.read_line(), "released")
        self.assertEqual(self.driver.wait(), 0)
        self.assertEqual(self.rig.ptt(), 0)

    def test_a_stop_signal_unkeys_through_the_shutdown_path(self):
        self.key()
        self.driver.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.driver.read_line(), "released")
        self.assertEqual(self.driver.wait(), 0)
        self.assertEqual(self.rig.ptt(), 0)

    def test_the_guardian_unkeys_after_sigkill(self):
        self.key()
        watch = Watch(self.guardian())
        self.addCleanup(watch.close)
        self.driver.process.kill()
        self.driver.wait()
        self.assertTrue(watch.ended(AT_ONCE), "the guardian ends once it has unkeyed")
        self.assertEqual(self.rig.ptt(), 0)

    def test_the_end_of_the_keying_thread_leaves_the_key_alone(self):
        # The death signal follows the thread that forked the guardian; the tool lives on.
        self.assertEqual(self.driver.send("thread-key"), "keyed")
        watch = Watch(self.guardian())
        self.addCleanup(watch.close)
        self.assertFalse(watch.ended(timeout=0.5), "the guardian stays")
        self.assertEqual(self.rig.ptt(), 1)
        self.driver.process.kill()
        self.driver.wait()
        self.assertTrue(watch.ended(AT_ONCE), "the guardian ends once it has unkeyed")
        self.assertEqual(self.rig.ptt(), 0)

    def test_the_guardian_unkeys_when_a_child_holds_its_pipe(self):
        # A child forked after keying inherits the tool's end of the guardian's socket, so no
        # end of file comes when the tool dies: the death signal must do it, well before the
        # guardian would miss the heartbeat.
        self.key()
        answer = self.driver.send("fork")
        self.assertTrue(answer.startswith("forked "), answer)
        holder = int(answer.split()[1])
        self.addCleanup(kill_quietly, holder)
        watch = Watch(self.guardian(leaving_out=[holder]))
        self.addCleanup(watch.close)
        self.driver.process.kill()
        self.driver.wait()
        self.assertTrue(watch.ended(AT_ONCE), "the guardian ends once it has unkeyed")
        self.assertEqual(self.rig.ptt(), 0)
        os.kill(holder, 0)  # the holder lived on all the while


class ReportingTest(unittest.TestCase):
    def test_settings_that_cannot_work_are_reported_at_start(self):
        cases = [
            ("rigctld:127.0.0.1:%d" % free_port(), 1,
             "cannot reach the rigctld at 127.0.0.1:"),
            ("rigctld:no-such-host.invalid:4532", 1, "unknown host"),
            ("rigctld:127.0.0.1", 2, "SNDTOOLS_PTT must be"),
            ("rigctld:127.0.0.1:70000", 2, "SNDTOOLS_PTT must be"),
        ]
        for setting, status, message in cases:
            with self.subTest(setting=setting):
                code, error = run_driver(setting)
                self.assertEqual(code, status, error)
                self.assertIn(message, error)
                self.assertEqual(error.count("\n"), 1, "one line: %r" % error)

    def test_a_rigctld_that_cannot_key_is_reported_on_key(self):
        rig = Rigctld(ptt_type=None)
        self.addCleanup(rig.stop)
        driver = Driver(rig.setting)
        self.addCleanup(driver.close)
        self.assertEqual(driver.read_line(), "ready")
        answer = driver.send("key")
        self.assertTrue(answer.startswith("error push-to-talk: cannot key the transmitter"),
                        answer)
        self.assertEqual(children(driver.pid), [], "no guardian is left after a failed key")


if __name__ == "__main__":
    unittest.main()
