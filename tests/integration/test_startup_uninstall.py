"""The installed layout and the uninstaller that `desinstalar` starts: it
removes the installation it lies in, and the user's data only when the
program left the marker apagar-tudo."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = os.environ.get("SKARVEL_BUILD_DIR", "")
IDENTIFIER = os.environ.get("SKARVEL_IDENTIFIER", "com.skarvel.app")


@unittest.skipUnless(BUILD, "SKARVEL_BUILD_DIR names the build folder")
class Uninstall(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="skarvel-uninstall-"))
        self.prefix = self.root / "prefix"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", str(self.prefix)], check=True,
                       stdout=subprocess.DEVNULL)
        self.program_dir = self.prefix / "lib" / "skarvel"
        self.home = self.root / "home"
        self.settings = self.home / ".config" / "Skarvel"
        self.data = self.home / ".local" / "share" / IDENTIFIER
        self.settings.mkdir(parents=True)
        (self.settings / "settings.json").write_text("{}")
        (self.data / "logs").mkdir(parents=True)
        (self.data / "logs" / "app.log").write_text("line\n")
        (self.home / ".config" / "autostart").mkdir()
        (self.home / ".config" / "autostart" / "Skarvel.desktop").write_text("[Desktop Entry]\n")
        self.env = {"PATH": os.environ["PATH"], "HOME": str(self.home)}

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def icons(self):
        theme = self.prefix / "share" / "icons" / "hicolor"
        return [self.program_dir / "icons" / "skarvel.png", theme / "128x128" / "apps" / "skarvel.png",
                theme / "scalable" / "apps" / "skarvel.svg"]

    def uninstall(self, script=None):
        script = script or self.program_dir / "uninstall"
        # As the program starts it: an argument vector, its folder as the working folder.
        return subprocess.run([str(script)], cwd=script.parent, env=self.env, timeout=30).returncode

    def test_installed_layout(self):
        self.assertTrue(os.access(self.program_dir / "skarvel", os.X_OK))
        self.assertTrue(os.access(self.program_dir / "uninstall", os.X_OK))
        self.assertEqual(os.path.realpath(self.prefix / "bin" / "skarvel"),
                         os.path.realpath(self.program_dir / "skarvel"))
        entry = (self.prefix / "share" / "applications" / "skarvel.desktop").read_text()
        self.assertIn(f'Exec="{self.program_dir}/skarvel"', entry)
        # The icon beside the program (the tray's and the windows') and the desktop entry's in the theme.
        self.assertIn("\nIcon=skarvel\n", entry)
        for icon in self.icons():
            self.assertTrue(icon.is_file(), icon)

    def test_with_the_marker_everything_goes(self):
        (self.settings / "apagar-tudo").write_text("1")
        self.assertEqual(self.uninstall(), 0)
        for gone in (self.program_dir, self.prefix / "bin" / "skarvel",
                     self.prefix / "share" / "applications" / "skarvel.desktop",
                     *self.icons(), self.settings, self.data,
                     self.home / ".config" / "autostart" / "Skarvel.desktop"):
            self.assertFalse(os.path.lexists(gone), gone)

    def test_without_the_marker_the_users_data_stays(self):
        self.assertEqual(self.uninstall(), 0)
        self.assertFalse(self.program_dir.exists())
        self.assertTrue((self.settings / "settings.json").exists())
        self.assertTrue((self.data / "logs" / "app.log").exists())

    def test_a_packaged_installation_is_removed_by_the_package_manager(self):
        """The package manager removes its own files; the uninstaller asks it
        to (as root here, so without pkexec) and leaves the files alone."""
        (self.program_dir / "debian-package").write_text("skarvel\n")
        (self.settings / "apagar-tudo").write_text("1")
        fake = self.root / "fake-bin"
        fake.mkdir()
        calls = self.root / "dpkg-calls"
        for dpkg_exit, removed in ((2, False), (0, True)):
            with self.subTest(dpkg_exit=dpkg_exit):
                (fake / "dpkg").write_text(f'#!/bin/sh\necho "$@" >> {calls}\nexit {dpkg_exit}\n')
                (fake / "dpkg").chmod(0o755)
                calls.unlink(missing_ok=True)
                self.env["PATH"] = f"{fake}:{os.environ['PATH']}"
                code = self.uninstall()
                self.assertEqual(calls.read_text(), "--remove -- skarvel\n")
                self.assertTrue((self.program_dir / "skarvel").exists())
                # The user's data goes only once the package is gone.
                self.assertEqual(code == 0, removed)
                self.assertEqual(self.settings.exists(), not removed)

    def test_a_copy_outside_an_installation_removes_nothing(self):
        elsewhere = self.root / "elsewhere"
        elsewhere.mkdir()
        (elsewhere / "keep").write_text("x")
        shutil.copy(self.program_dir / "uninstall", elsewhere / "uninstall")
        (self.settings / "apagar-tudo").write_text("1")
        self.assertNotEqual(self.uninstall(elsewhere / "uninstall"), 0)
        self.assertTrue((elsewhere / "keep").exists())
        self.assertTrue(self.settings.exists())


if __name__ == "__main__":
    unittest.main()
