"""Push-to-talk on a serial line without serial hardware. A pseudo-terminal has no modem control
lines, so on its own it only shows that the failure is reported at start; with stand-in lines
preloaded into the keying program (modem_lines_shim.cpp) it plays a port whose RTS and DTR the
tests read back, through hamlib for plain lines and directly for inverted ones. What the kernel
does to the lines of a real port on open and close is left to the test on a real port."""

import os
import pty
import tempfile
import unittest

from tarvokit.ptt_support import AT_ONCE, MODEM_LINES, Driver, Watch, children, run_driver

TIOCM_DTR = 0x002
TIOCM_RTS = 0x004
LINES = {"rts": TIOCM_RTS, "dtr": TIOCM_DTR}


class PseudoTerminal:
    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.device = os.ttyname(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class ReportingTest(unittest.TestCase):
    def test_a_device_without_modem_lines_or_no_device_is_reported_at_start(self):
        terminal = PseudoTerminal()
        self.addCleanup(terminal.close)
        cases = [
            ("serial:%s:rts" % terminal.device, "has no modem control lines"),
            ("serial:%s:dtr:invert" % terminal.device, "has no modem control lines"),
            ("serial:/nonexistent/ttyUSB9:rts", "cannot open it: No such file or directory"),
            ("serial:/nonexistent/ttyUSB9:rts:invert", "No such file or directory"),
        ]
        for setting, message in cases:
            with self.subTest(setting=setting):
                code, error = run_driver(setting)
                self.assertEqual(code, 1, error)
                self.assertIn(message, error)
                self.assertEqual(error.count("\n"), 1, "one line: %r" % error)


class StandInLinesTest(unittest.TestCase):
    """Each case: the line, whether inverted, and so the line's level while keyed."""

    CASES = [(line, inverted) for line in ("rts", "dtr") for inverted in (False, True)]

    def setUp(self):
        self.terminal = PseudoTerminal()
        self.addCleanup(self.terminal.close)
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.lines_file = os.path.join(directory.name, "lines")
        # In a sanitizer build the shim comes before the sanitizer runtime in
        # the library list, which ASan refuses unless told the order is meant.
        asan = os.environ.get("ASAN_OPTIONS", "")
        asan = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        self.env = dict(os.environ, LD_PRELOAD=MODEM_LINES, PTT_TEST_LINES=self.lines_file,
                        ASAN_OPTIONS=asan)

    def start(self, line, inverted):
        if os.path.exists(self.lines_file):
            os.unlink(self.lines_file)
        setting = "serial:%s:%s%s" % (self.terminal.device, line, ":invert" if inverted else "")
        driver = Driver(setting, env=self.env)
        self.addCleanup(driver.close)
        self.assertEqual(driver.read_line(), "ready")
        return driver

    def level(self, line):
        with open(self.lines_file) as lines:
            return bool(int(lines.read()) & LINES[line])

    def test_key_and_unkey_move_the_chosen_line(self):
        for line, inverted in self.CASES:
            with self.subTest(line=line, inverted=inverted):
                driver = self.start(line, inverted)
                self.assertEqual(self.level(line), inverted, "unkeyed at start")
                self.assertEqual(driver.send("key"), "keyed")
                self.assertEqual(self.level(line), not inverted)
                self.assertEqual(driver.send("unkey"), "unkeyed")
                self.assertEqual(self.level(line), inverted)
                if not inverted:
                    # hamlib keeps the other line low while it keys.
                    other = "dtr" if line == "rts" else "rts"
                    self.assertFalse(self.level(other))
                driver.end_input()
                self.assertEqual(driver.read_line(), "released")
                # Ended before the next case, so that nothing it does on its way out reaches
                # the next case's lines.
                self.assertEqual(driver.wait(), 0)

    def test_the_guardian_unkeys_the_line_after_sigkill(self):
        for line, inverted in self.CASES:
            with self.subTest(line=line, inverted=inverted):
                driver = self.start(line, inverted)
                self.assertEqual(driver.send("key"), "keyed")
                guardians = children(driver.pid)
                self.assertEqual(len(guardians), 1, "one guardian while keyed")
                watch = Watch(guardians[0])
                self.addCleanup(watch.close)
                driver.process.kill()
                driver.wait()
                self.assertTrue(watch.ended(AT_ONCE), "the guardian ends once it has unkeyed")
                self.assertEqual(self.level(line), inverted)


class RealPortTest(unittest.TestCase):
    def test_a_real_port(self):
        device = os.environ.get("PTT_TEST_SERIAL_DEVICE")
        if not device:
            self.skipTest("set PTT_TEST_SERIAL_DEVICE to a serial port whose RTS may toggle: "
                          "a pseudo-terminal has no modem control lines, so what the kernel "
                          "does to them on open and close cannot be seen without one")
        import fcntl
        import struct
        import termios

        def level(fd, bit):
            return bool(struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, b"\0" * 4))[0] & bit)

        watcher = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, watcher)
        for inverted in (False, True):
            with self.subTest(inverted=inverted):
                driver = Driver("serial:%s:rts%s" % (device, ":invert" if inverted else ""))
                self.addCleanup(driver.close)
                self.assertEqual(driver.read_line(), "ready")
                self.assertEqual(driver.send("key"), "keyed")
                self.assertEqual(level(watcher, TIOCM_RTS), not inverted)
                watch = Watch(children(driver.pid)[0])
                self.addCleanup(watch.close)
                driver.process.kill()
                driver.wait()
                self.assertTrue(watch.ended(AT_ONCE), "the guardian ends once it has unkeyed")
                self.assertEqual(level(watcher, TIOCM_RTS), inverted)


if __name__ == "__main__":
    unittest.main()
