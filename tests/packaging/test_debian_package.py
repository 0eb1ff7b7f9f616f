"""The Debian package as CPack builds it from the build's install rules, read
back with dpkg-deb: its control fields, its maintainer scripts and the files
it installs. Installing it into a fresh Debian root is
scripts/try-debian-package.sh, run by hand (it needs Debian's mirror)."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("SKARVEL_BUILD_DIR", "build"))
VERSION = os.environ.get("SKARVEL_PACKAGE_VERSION", "")
DEVELOPER_BUILD = os.environ.get("SKARVEL_PACKAGE_DEV") == "1"
PROGRAM_DIR = "/usr/lib/skarvel"


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="skarvel-deb-"))
        out = subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-G", "DEB", "-B",
                              str(cls.work)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if out.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + out.stdout)
        [cls.deb] = cls.work.glob("skarvel_*.deb")
        cls.control = cls.work / "control"
        run("dpkg-deb", "--control", str(cls.deb), str(cls.control))
        cls.root = cls.work / "root"
        run("dpkg-deb", "--extract", str(cls.deb), str(cls.root))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "--field", str(self.deb), name).strip()

    def test_control_fields(self):
        arch = run("dpkg", "--print-architecture").strip()
        version = self.field("Version")
        self.assertEqual(self.deb.name, f"skarvel_{version}_{arch}.deb")
        self.assertEqual(self.field("Package"), "skarvel")
        if DEVELOPER_BUILD:
            # Each package of a developer build is newer than the last, so
            # installing it replaces the one before; all precede the release.
            self.assertRegex(version, rf"^{re.escape(VERSION)}~dev\d{{14}}$")
            for older, newer in ((f"{VERSION}~dev20000101000000", version), (version, VERSION)):
                self.assertEqual(subprocess.run(["dpkg", "--compare-versions", older, "lt", newer]).returncode, 0,
                                 f"{older} < {newer}")
        else:
            self.assertEqual(version, VERSION)
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Architecture"), arch)
        self.assertRegex(self.field("Maintainer"), r"^.+ <[^ ]+@[^ ]+>$")
        depends = {d.split()[0] for d in self.field("Depends").split(", ")}
        # What the programs link (with the versions they need) and what they run or read.
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libsodium23", "libarchive13",
                        "libtesseract5", "libdbusmenu-glib4", "libcap2", "libxi6", "tesseract-ocr-eng",
                        "libcap2-bin", "pkexec", "libgl1-mesa-dri", "fonts-noto-cjk"):
            self.assertIn(package, depends)
        # Test tools stay out.
        for package in ("xvfb", "openbox", "minisign", "libgtest-dev"):
            self.assertNotIn(package, depends)

    def test_files(self):
        listing = run("dpkg-deb", "--contents", str(self.deb))
        entries = {}
        for line in listing.splitlines():
            path = line.split(None, 5)[5]
            name, _, target = path.partition(" -> ")
            entries[name.removeprefix(".").rstrip("/")] = (line[0], target)
        for name in ("skarvel", "zor-helper", "zor-start", "uninstall"):
            self.assertEqual(entries[f"{PROGRAM_DIR}/{name}"][0], "-", name)
            self.assertTrue(os.access(self.root / f"{PROGRAM_DIR[1:]}/{name}", os.X_OK), name)
        for name in (f"{PROGRAM_DIR}/icons/skarvel.png", f"{PROGRAM_DIR}/resources/index.html",
                     "/usr/share/icons/hicolor/128x128/apps/skarvel.png",
                     "/usr/share/icons/hicolor/scalable/apps/skarvel.svg"):
            self.assertIn(name, entries)
        self.assertEqual(entries["/usr/bin/skarvel"], ("l", "../lib/skarvel/skarvel"))
        # The pages only: no developer notes, and no link back into the folder
        # that holds it (the page server answers renderer/ paths itself).
        resources = {name: entry for name, entry in entries.items() if name.startswith(f"{PROGRAM_DIR}/resources/")}
        self.assertIn(f"{PROGRAM_DIR}/resources/abertura/index.html", resources)
        self.assertEqual([name for name in resources if Path(name).name.lower().startswith("readme")], [])
        looping = [name for name, (kind, target) in resources.items()
                   if kind == "l" and (name + "/").startswith(os.path.normpath(os.path.join(os.path.dirname(name), target)) + "/")]
        self.assertEqual(looping, [])
        self.assertEqual([name for name in entries if name and not name.startswith("/usr")], [])

        desktop = (self.root / "usr/share/applications/skarvel.desktop").read_text()
        self.assertIn(f'\nExec="{PROGRAM_DIR}/skarvel"\n', desktop)
        self.assertIn("\nIcon=skarvel\n", desktop)
        # The package is its own source: its changelog is changelog.gz, headed by this version.
        changelog = gzip.decompress((self.root / "usr/share/doc/skarvel/changelog.gz").read_bytes()).decode()
        self.assertTrue(changelog.startswith(f"skarvel ({self.field('Version')}) unstable; urgency=medium\n\n  * "),
                        changelog)
        self.assertRegex(changelog, r"\n -- .+ <[^ ]+@[^ ]+>  \w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} \+0000\n$")
        # Tells the program and its uninstaller that the package manager owns the installation.
        self.assertEqual((self.root / f"{PROGRAM_DIR[1:]}/debian-package").read_text(), "skarvel\n")
        # Stripped, as Debian's packages are.
        self.assertNotIn(".debug_info", run("objdump", "-h", str(self.root / f"{PROGRAM_DIR[1:]}/skarvel")))

    def test_programs_are_hardened(self):
        # What Debian's hardening flags leave in a program: position-independent,
        # relocations bound at start (then read-only), fortified libc calls and
        # the stack protector's check. zor-helper above all, which holds cap_net_raw.
        for name in ("skarvel", "zor-helper", "zor-start"):
            with self.subTest(program=name):
                program = str(self.root / f"{PROGRAM_DIR[1:]}/{name}")
                self.assertRegex(run("readelf", "--file-header", program), r"Type:\s+DYN ")
                dynamic = run("readelf", "--dynamic", program)
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.* NOW")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.* PIE")
                self.assertRegex(run("readelf", "--program-headers", program), r"\n\s+GNU_RELRO\s")
                imports = run("readelf", "--dyn-syms", "--wide", program)
                self.assertRegex(imports, r" UND __\w+_chk\b")
                self.assertRegex(imports, r" UND __stack_chk_fail\b")

    def test_post_install_gives_the_capture_right_and_never_fails_the_install(self):
        postinst = self.control / "postinst"
        self.assertTrue(os.access(postinst, os.X_OK))
        fake = self.work / "fake-bin"
        fake.mkdir(exist_ok=True)
        calls = self.work / "setcap-calls"
        for setcap_exit in (0, 1):
            with self.subTest(setcap_exit=setcap_exit):
                (fake / "setcap").write_text(f'#!/bin/sh\necho "$@" > {calls}\nexit {setcap_exit}\n')
                (fake / "setcap").chmod(0o755)
                env = {"PATH": f"{fake}:/usr/sbin:/usr/bin:/sbin:/bin"}
                done = subprocess.run([str(postinst), "configure", ""], env=env, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(calls.read_text(), f"cap_net_raw+ep {PROGRAM_DIR}/zor-helper\n")


if __name__ == "__main__":
    for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "objdump", "readelf"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            sys.exit(77)
    unittest.main()
