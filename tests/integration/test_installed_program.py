"""The program as `cmake --install` lays it out, started from there through
its link in bin/: its tray item and its windows carry the program's icon,
and the toolkit finds nothing missing."""

import os
import subprocess
import unittest
from pathlib import Path

from harness import Desktop, TrayWatcher

BUILD = os.environ.get("SKARVEL_BUILD_DIR", "")
ITEM = "org.kde.StatusNotifierItem"


@unittest.skipUnless(BUILD, "SKARVEL_BUILD_DIR names the build folder")
class InstalledProgram(unittest.TestCase):
    def test_tray_item_and_windows_carry_the_icon(self):
        with Desktop() as desk:
            prefix = desk.root / "prefix"
            subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True,
                           stdout=subprocess.DEVNULL)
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


if __name__ == "__main__":
    unittest.main()
