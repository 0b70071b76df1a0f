"""Installing the build's Debian package on this machine with apt-get, running it, and removing
it again without a trace.

The programs run from /usr/bin and the manual page is found on man's path. Needs root or sudo
without a password; CTest runs it alone, since the programs are in /usr/bin while it runs."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tarvokit import debian_package

BUILD_DIR = os.environ.get("TARVO_BUILD_DIR", "")
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q"]


def privileged():
    """The command prefix that runs as root (none, or sudo), or None when there is neither."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"], stdin=subprocess.DEVNULL,
                                               capture_output=True).returncode == 0:
        return ["sudo", "-n"]
    return None


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                            text=True).stdout
    return status.endswith(" installed")


@unittest.skipUnless(shutil.which("cpack") and shutil.which("apt-get") and shutil.which("man"),
                     "needs cpack, apt-get and man")
@unittest.skipUnless(os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")),
                     "TARVO_BUILD_DIR holds no CPack configuration")
@unittest.skipIf(privileged() is None, "installing a package needs root or sudo without a password")
@unittest.skipIf(installed("tarvo"), "tarvo is installed on this machine already; left alone")
@unittest.skipIf(debian_package.sanitized(BUILD_DIR),
                 "a sanitizer build; the normal build's run installs its package")
@unittest.skipUnless(
    debian_package.architecture(BUILD_DIR) == debian_package.machine_architecture(),
    "the package is for another architecture than this machine's")
class InstallAndRemove(unittest.TestCase):
    def setUp(self):
        self.root = privileged()
        self.tmp = tempfile.mkdtemp(prefix="tarvo-install-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        # apt fetches a local package as its own unprivileged user, who must be able to read it.
        os.chmod(self.tmp, 0o755)
        self.deb = debian_package.cpack(BUILD_DIR, os.path.join(self.tmp, "out"))
        os.chmod(os.path.dirname(self.deb), 0o755)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)

    def as_root(self, *command):
        return subprocess.run(self.root + list(command), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=900, cwd=self.tmp,
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))

    def run_installed(self, *command):
        """Runs an installed program found through the system's own PATH alone."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8"}
        return subprocess.run(list(command), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=30, cwd=self.tmp, env=env)

    def purge(self):
        if installed("tarvo"):
            self.as_root("dpkg", "--purge", "tarvo")

    def test_install_run_remove(self):
        paths = debian_package.paths(self.deb)
        before = {path for path in paths if os.path.lexists(path)}
        # The package's own files are new; only shared directories like /usr/bin exist already.
        self.assertTrue(all(os.path.isdir(path) for path in before), sorted(before))

        self.addCleanup(self.purge)
        # apt-get takes a local file for a path, not for a package name: ./out/tarvo_*.deb.
        run = self.as_root(*APT, "install", "./" + os.path.relpath(self.deb, self.tmp))
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-2000:])
        self.assertTrue(installed("tarvo"))
        listed = set(subprocess.run(["dpkg-query", "-L", "tarvo"], check=True,
                                    capture_output=True, text=True).stdout.split())
        self.assertEqual({path for path in listed if path != "/."}, paths)

        for program in debian_package.PROGRAMS:
            with self.subTest(program=program):
                self.assertEqual(shutil.which(program, path="/usr/bin:/bin"),
                                 "/usr/bin/" + program)
        run = self.run_installed("tarvo", "--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Usage: tarvo", run.stdout)
        run = self.run_installed("sndinput", "--list-devices")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.strip(), "sndinput lists no devices")
        run = self.run_installed("man", "-w", "tarvo")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), "/usr/share/man/man1/tarvo.1.gz")

        run = self.as_root(*APT, "remove", "tarvo")
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-2000:])
        run = self.as_root("dpkg", "--purge", "tarvo")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertFalse(installed("tarvo"))
        left = sorted(path for path in paths - before if os.path.lexists(path))
        self.assertEqual(left, [], "left behind by the package")
        self.assertTrue(all(os.path.isdir(path) for path in before))
        info = [name for name in os.listdir("/var/lib/dpkg/info") if name.startswith("tarvo.")]
        self.assertEqual(info, [], "dpkg's records of the package")


if __name__ == "__main__":
    unittest.main()
