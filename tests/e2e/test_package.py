"""The Debian package: cpack builds a .deb from the build directory, it unpacks into a
temporary root without root rights, and the programs and manual pages in it work."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "needs cpack and dpkg-deb")
@unittest.skipUnless(os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")),
                     "TARVO_BUILD_DIR holds no CPack configuration")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvo-package-")
        out = os.path.join(cls.tmp, "out")
        subprocess.run(["cpack", "-G", "DEB", "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                       check=True, capture_output=True, text=True, timeout=240)
        debs = glob.glob(os.path.join(out, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tarvo")
        self.assertTrue(self.field("Maintainer"))
        self.assertIn("narrowband SSB voice", self.field("Description"))
        # Depends comes from dpkg-shlibdeps: the C++ runtime and the audio libraries.
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6", "libsndfile1", "libliquid"):
            self.assertIn(library, depends)

    def test_programs_and_manual_pages(self):
        for program in ("tarvo", "sndinput", "sndoutpt"):
            with self.subTest(program=program):
                path = os.path.join(self.root, "usr", "bin", program)
                self.assertTrue(os.access(path, os.X_OK), path)
                page = os.path.join(self.root, "usr", "share", "man", "man1", program + ".1")
                self.assertTrue(os.path.isfile(page), page)
                with open(page, encoding="utf-8") as f:
                    self.assertIn(".TH " + program.upper() + " 1", f.read())

    def test_installed_tarvo_help_runs(self):
        tarvo = os.path.join(self.root, "usr", "bin", "tarvo")
        run = subprocess.run([tarvo, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=10, cwd=self.tmp)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Usage: tarvo", run.stdout)
        self.assertIn("/factor=", run.stdout)

    def test_installed_tools_help_runs(self):
        for program in ("sndinput", "sndoutpt"):
            with self.subTest(program=program):
                run = subprocess.run([os.path.join(self.root, "usr", "bin", program), "--help"],
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=10, cwd=self.tmp)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("Usage: " + program, run.stdout)


if __name__ == "__main__":
    unittest.main()
