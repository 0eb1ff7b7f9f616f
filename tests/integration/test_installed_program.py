"""The program as `cmake --install` lays it out, started from there through
its link in bin/: its tray item and its windows carry the program's icon,
and the toolkit finds nothing missing; with the build folder out of its
sight, it still passes its gate against the build's maker service (a package
installed on another machine has no build folder)."""

import os
import subprocess
import unittest
from pathlib import Path

from harness import STARTUP_S, Desktop, TrayWatcher
from harness.desktop import wait_for
from harness.maker_service import MakerService, Unavailable

BUILD = os.environ.get("SKARVEL_BUILD_DIR", "")
ITEM = "org.kde.StatusNotifierItem"


@unittest.skipUnless(BUILD, "SKARVEL_BUILD_DIR names the build folder")
class InstalledProgram(unittest.TestCase):
    def install(self, desk):
        prefix = desk.root / "prefix"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, stdout=subprocess.DEVNULL)
        return prefix

    def test_tray_item_and_windows_carry_the_icon(self):
        with Desktop() as desk:
            prefix = self.install(desk)
            watcher = TrayWatcher(desk.env)
            self.addCleanup(watcher.close)
            watcher.own()
            # The installed pages, not the source's: no resource folder given.
            app = desk.start_program(str(prefix / "bin" / "skarvel"), env={**desk.env, "SKARVEL_PAGE_CONSOLE": "1"})

            service = watcher.expect("registered")[0]
            pixmap = desk.run("gdbus", "call", "--session", "--dest", service, "--object-path",
                              "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get", ITEM,
                              "IconPixmap").strip()
            self.assertRegex(pixmap, r"^\(<\[\(128, 128, \[byte 0x")

            # The gate window (shown at start) has the program's icon.
            gate = desk.wait_window("^Skarvel$")
            self.assertRegex(desk.xprop(gate, "_NET_WM_ICON"), r"Icon \(\d+ x \d+\)")
            self.assertFalse([line for line in app.lines if "Error loading icon" in line], "\n".join(app.lines))

    def test_passes_its_gate_with_the_build_folder_out_of_sight(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("hiding the build folder from the program needs root")
        try:
            service = MakerService({"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784",
                                    "jogo_testadas": ["0.21.784"], "rev": 1})
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            prefix = self.install(desk)
            # A mount namespace of the program's own, the build folder covered
            # by an empty one there; the service runs outside, from its copy.
            hide = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs tmpfs "$0" && exec "$@"',
                    os.path.realpath(BUILD), str(prefix / "bin" / "skarvel")]
            app = desk.start_program(hide[0], *hide[1:], env=desk.env)
            wait_for(lambda: "liberado na abertura em" in desk.log_text(), STARTUP_S,
                     lambda: "the gate did not pass:\n" + desk.log_text() + "\n".join(app.lines))


if __name__ == "__main__":
    unittest.main()
