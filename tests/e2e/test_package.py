"""The Debian packages, unpacked without root rights: the build directory's own, and the arm64
and armhf ones of scripts/package.sh against it.

cpack builds a .deb from the build directory, it unpacks into a temporary root, and the programs
and manual pages in it work; the cross packages carry their architecture, the Depends of that
architecture's libraries, the same files as amd64's, and programs that start under qemu-user."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tarvokit import debian_package

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The foreign architectures with their multiarch triples, readelf's machine names and the
# emulators that run their programs here.
FOREIGN = {"arm64": ("aarch64-linux-gnu", "AArch64", "qemu-aarch64-static"),
           "armhf": ("arm-linux-gnueabihf", "ARM", "qemu-arm-static")}


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "needs cpack and dpkg-deb")
@unittest.skipUnless(os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")),
                     "TARVO_BUILD_DIR holds no CPack configuration")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvo-package-")
        cls.deb = debian_package.cpack(BUILD_DIR, os.path.join(cls.tmp, "out"))
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return debian_package.field(self.deb, name)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tarvo")
        self.assertTrue(self.field("Maintainer"))
        self.assertIn("narrowband SSB voice", self.field("Description"))
        # Depends comes from dpkg-shlibdeps: the C++ runtime and the audio libraries.
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6", "libsndfile1", "libliquid"):
            self.assertIn(library, depends)

    def assert_gzip_9n(self, path):
        """path is a gzip file as gzip -9n writes it: best compression, and neither the
        original's name nor a time stamp in the header."""
        with open(path, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:3], b"\x1f\x8b\x08", path)
        self.assertEqual(header[3] & 0x08, 0, "a file name in " + path)
        self.assertEqual(header[4:8], b"\0\0\0\0", "a time stamp in " + path)
        self.assertEqual(header[8], 2, "not compressed with -9: " + path)

    def test_programs_and_manual_pages(self):
        man1 = os.path.join(self.root, "usr", "share", "man", "man1")
        for program in ("tarvo", "sndinput", "sndoutpt"):
            with self.subTest(program=program):
                path = os.path.join(self.root, "usr", "bin", program)
                self.assertTrue(os.access(path, os.X_OK), path)
                page = os.path.join(man1, program + ".1.gz")
                self.assertTrue(os.path.isfile(page), page)
                self.assert_gzip_9n(page)
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    self.assertIn(".TH " + program.upper() + " 1", f.read())
        self.assertEqual(sorted(os.listdir(man1)),
                         ["sndinput.1.gz", "sndoutpt.1.gz", "tarvo.1.gz"])

    def test_documents(self):
        doc = os.path.join(self.root, "usr", "share", "doc", "tarvo")
        self.assertEqual(sorted(os.listdir(doc)), ["README.md", "changelog.Debian.gz", "copyright"])
        with open(os.path.join(SOURCE_DIR, "packaging", "copyright"), "rb") as f:
            with open(os.path.join(doc, "copyright"), "rb") as packaged:
                self.assertEqual(packaged.read(), f.read())
        changelog = os.path.join(doc, "changelog.Debian.gz")
        self.assert_gzip_9n(changelog)
        # Its latest entry is the package's version.
        with gzip.open(changelog, "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertRegex(first, r"^tarvo \(%s\) \S+; urgency=\w+$" % re.escape(self.field("Version")))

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


def cross_build_missing():
    """What scripts/cross-build.sh would have to install for the foreign architectures (the
    test installs nothing), empty when everything is there."""
    missing = []
    for arch in FOREIGN:
        wanted = ["crossbuild-essential-" + arch, "qemu-user-static"]
        wanted += [name + ":" + arch for name in (
            "libgtest-dev", "libgmock-dev", "libliquid-dev", "libsndfile1-dev", "libasound2-dev",
            "libpulse-dev", "libhamlib-dev")]
        for name in wanted:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name],
                                    capture_output=True, text=True).stdout
            if "install ok installed" not in status:
                missing.append(name)
    return missing


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb") and shutil.which("readelf"),
                     "needs cpack, dpkg-deb and readelf")
@unittest.skipUnless(os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")),
                     "TARVO_BUILD_DIR holds no CPack configuration")
@unittest.skipIf(debian_package.sanitized(BUILD_DIR),
                 "a sanitizer build; the normal build's run checks the cross packages")
@unittest.skipUnless(debian_package.architecture(BUILD_DIR) == "amd64",
                     "the cross packages are checked against an amd64 build's")
class ForeignPackages(unittest.TestCase):
    """scripts/package.sh cross-builds the arm64 and armhf packages; amd64's comes from the
    build directory."""

    @classmethod
    def setUpClass(cls):
        missing = cross_build_missing()
        if missing:
            raise unittest.SkipTest("the cross builds lack " + " ".join(missing) +
                                    " (scripts/cross-build.sh installs them)")
        cls.tmp = tempfile.mkdtemp(prefix="tarvo-packages-")
        cls.debs = {"amd64": debian_package.cpack(BUILD_DIR, os.path.join(cls.tmp, "amd64"))}
        out = os.path.join(cls.tmp, "out")
        # The builds run beside the other suites: at low priority, and on four jobs (the
        # scripts build with -j$(nproc), and nproc counts OMP_NUM_THREADS).
        env = dict(os.environ, TARVO_PACKAGE_ARCHS=" ".join(FOREIGN), OMP_NUM_THREADS="4")
        script = os.path.join(SOURCE_DIR, "scripts", "package.sh")
        run = subprocess.run(["nice", "-n", "10", script, out], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=900)
        assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
        for arch in FOREIGN:
            debs = glob.glob(os.path.join(out, "tarvo_*_%s.deb" % arch))
            assert len(debs) == 1, (arch, debs)
            cls.debs[arch] = debs[0]
            subprocess.run(["dpkg-deb", "-x", debs[0], cls.root(arch)], check=True)

    @classmethod
    def root(cls, arch):
        return os.path.join(cls.tmp, "root-" + arch)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_control_data(self):
        version = debian_package.field(self.debs["amd64"], "Version")
        self.assertTrue(version)
        for arch in FOREIGN:
            with self.subTest(arch=arch):
                deb = self.debs[arch]
                self.assertEqual(os.path.basename(deb), "tarvo_%s_%s.deb" % (version, arch))
                self.assertEqual(debian_package.field(deb, "Package"), "tarvo")
                self.assertEqual(debian_package.field(deb, "Architecture"), arch)
                self.assertEqual(debian_package.field(deb, "Version"), version)

    def test_same_files_as_amd64(self):
        amd64 = debian_package.paths(self.debs["amd64"])
        self.assertIn("/usr/share/doc/tarvo/copyright", amd64)
        for arch in FOREIGN:
            with self.subTest(arch=arch):
                self.assertEqual(debian_package.paths(self.debs[arch]), amd64)

    def test_depends_names_the_architectures_libraries(self):
        """Each program is built for the package's architecture, and every shared library it
        needs belongs to a package of that architecture that Depends names."""
        for arch, (triple, machine, _) in FOREIGN.items():
            depends = debian_package.depends(self.debs[arch])
            for program in debian_package.PROGRAMS:
                path = os.path.join(self.root(arch), "usr", "bin", program)
                header = subprocess.run(["readelf", "-h", path], check=True, capture_output=True,
                                        text=True).stdout
                self.assertRegex(header, r"Machine:\s+" + machine + r"\n", (arch, program))
                for soname in debian_package.needed_libraries(path):
                    with self.subTest(arch=arch, program=program, library=soname):
                        # Merged /usr: dpkg may know a library under /lib or under /usr/lib.
                        owners = [debian_package.owner(d + soname)
                                  for d in ("/lib/%s/" % triple, "/usr/lib/%s/" % triple)]
                        owners = [o for o in owners if o]
                        self.assertTrue(owners, soname)
                        package, _, package_arch = owners[0].partition(":")
                        self.assertEqual(package_arch, arch)
                        self.assertIn(package, depends)

    def test_programs_run_under_emulation(self):
        """The packaged programs start on their architecture with its libraries (qemu-user,
        no -L: the libraries are the multiarch ones the Depends name)."""
        for arch, (_, _, emulator) in FOREIGN.items():
            for program in debian_package.PROGRAMS:
                with self.subTest(arch=arch, program=program):
                    run = subprocess.run(
                        [emulator, os.path.join(self.root(arch), "usr", "bin", program), "--help"],
                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                        cwd=self.tmp)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn("Usage: " + program, run.stdout)


if __name__ == "__main__":
    unittest.main()
