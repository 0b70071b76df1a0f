"""What a hostile user may put under an exchange name, for the suites that check that tarvo and
the tools leave it alone: links (to a file of known bytes, the victim, or to /dev/zero), a
directory, a FIFO, a socket, a device, a file too large to take."""

import os
import socket
import stat

VICTIM = b"victim's bytes"


def victim(directory):
    """The victim file in directory, made when missing."""
    path = os.path.join(directory, "victim")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(VICTIM)
    return path


def plant(test, kind, at, directory):
    """Puts a thing of that kind at path at (a link to a file leads to directory's victim);
    False when this process cannot make one. A socket stays bound until test ends."""
    if kind == "link to a file":
        os.symlink(victim(directory), at)
    elif kind == "link to /dev/zero":
        os.symlink("/dev/zero", at)
    elif kind == "directory":
        os.mkdir(at)
    elif kind == "FIFO":
        os.mkfifo(at)
    elif kind == "socket":
        server = socket.socket(socket.AF_UNIX)
        test.addCleanup(server.close)
        server.bind(at)
    elif kind == "device":  # the null device's numbers; only root may make one
        try:
            os.mknod(at, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            return False
    elif kind == "file of 64 MiB and a byte":
        with open(at + ".new", "wb") as f:
            f.truncate((64 << 20) + 1)  # sparse: no disk is filled
        os.rename(at + ".new", at)  # whole at once, as the exchange's files appear
    else:
        raise ValueError(kind)
    return True


def assert_left_alone(test, at, kind, directory):
    """The thing of that kind still stands at at, and directory's victim is untouched."""
    test.assertTrue(os.path.lexists(at), f"the {kind} at {at} was deleted")
    test.assertEqual(os.path.islink(at), kind.startswith("link"))
    assert_victim_untouched(test, directory)


def assert_victim_untouched(test, directory):
    path = os.path.join(directory, "victim")
    if os.path.exists(path):
        with open(path, "rb") as f:
            test.assertEqual(f.read(), VICTIM, "written through the link")
