"""Debian packages of tarvo for the package tests: cpack of a build directory into a .deb, and
a .deb's control fields, file list and the programs' needed shared libraries."""

import glob
import os
import re
import subprocess

PROGRAMS = ("tarvo", "sndinput", "sndoutpt")


def cpack(build_dir, out_dir):
    """Runs cpack's DEB generator on build_dir into out_dir; returns the one .deb it made."""
    subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                    "-B", out_dir], check=True, capture_output=True, text=True, timeout=240)
    debs = glob.glob(os.path.join(out_dir, "*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def field(deb, name):
    """One control field of deb ("" when it has none)."""
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def depends(deb):
    """The package names in deb's Depends, without their version constraints."""
    return {item.split("(")[0].split(":")[0].strip()
            for item in field(deb, "Depends").split(",") if item.strip()}


def paths(deb):
    """The paths deb holds, as dpkg-deb -c lists them, without the leading "." and the
    trailing "/" of directories (/usr, /usr/bin, /usr/bin/tarvo, ...)."""
    listing = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                             text=True).stdout
    found = set()
    for line in listing.splitlines():
        name = line.split(None, 5)[5].split(" -> ")[0]
        name = name[1:] if name.startswith(".") else name
        if name.rstrip("/"):
            found.add(name.rstrip("/"))
    return found


def needed_libraries(program):
    """The sonames an ELF program names as NEEDED (libc.so.6, ...)."""
    dynamic = subprocess.run(["readelf", "-d", program], check=True, capture_output=True,
                             text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
            if "(NEEDED)" in line]


def owner(path):
    """The installed package that holds path, with its architecture ("libc6:arm64"), or None."""
    run = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return run.stdout.splitlines()[0].split(": ", 1)[0].split(", ")[0]


def sanitized(build_dir):
    """Whether build_dir is a sanitizer build, whose packages nobody ships."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
            return any(line.strip() == "TARVO_SANITIZE:BOOL=ON" for line in cache)
    except OSError:
        return False


def machine_architecture():
    """This machine's Debian architecture (amd64, ...)."""
    return subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()


def architecture(build_dir):
    """The architecture of build_dir's package: the one a cross build's CPack configuration
    names, else this machine's."""
    try:
        with open(os.path.join(build_dir, "CPackConfig.cmake"), encoding="utf-8") as config:
            named = re.search(r'set\(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "([^"]+)"\)', config.read())
    except OSError:
        named = None
    return named.group(1) if named else machine_architecture()
